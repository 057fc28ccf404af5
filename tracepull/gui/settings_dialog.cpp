/*
 * Builds a fixed-text Deutsch/English choice and an OK button that accepts the window. The caller
 * checks the stored setting with setLanguageSetting before running the window and reads the choice
 * back with languageSetting afterwards. Neither button is checked until setLanguageSetting checks
 * one.
 */
#include "tracepull/gui/settings_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include "tracepull/settings.h"

namespace orb {

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent)
{
    // Shown before a language is chosen, so it speaks both.
    setWindowTitle(QStringLiteral("Settings/Einstellungen"));
    auto* group = new QGroupBox(QStringLiteral("Language/Sprache"), this);
    group->setAccessibleName(group->title());
    german_ = new QRadioButton(QStringLiteral("Deutsch"), group);
    english_ = new QRadioButton(QStringLiteral("English"), group);
    // Object names stay the same whatever the button text says.
    german_->setObjectName(QStringLiteral("german"));
    english_->setObjectName(QStringLiteral("english"));
    for (QRadioButton* b : {german_, english_})
        b->setAccessibleName(b->text());
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(german_);
    groupLayout->addWidget(english_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    // As the default button, OK takes Enter, so Enter accepts the choice.
    ok->setDefault(true);
    ok->setAccessibleName(ok->text());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    // The stretch pushes OK to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(260);
}

void SettingsDialog::setLanguageSetting(long value)
{
    // Exclusive buttons cannot all be unchecked otherwise.
    german_->setAutoExclusive(false);
    english_->setAutoExclusive(false);
    // For example, 1 checks English only, and 7 leaves both buttons unchecked.
    german_->setChecked(value == kLanguageGerman);
    english_->setChecked(value == kLanguageEnglish);
    // Turned back on so that the user's clicks switch between the buttons again; this leaves the
    // checks set above unchanged.
    german_->setAutoExclusive(true);
    english_->setAutoExclusive(true);
}

long SettingsDialog::languageSetting() const
{
    if (german_->isChecked())
        return kLanguageGerman;
    if (english_->isChecked())
        return kLanguageEnglish;
    // For example, after setLanguageSetting(7) and OK with no click, the caller gets -1.
    return -1;
}

} // namespace orb
