/*
 * Asks for the system's address in an editable combo box filled from the history. When shown, the
 * whole text is selected. accept refuses a text longer than kMaxHostTextLength through the message
 * sink and keeps the dialog open; otherwise it stores the text as hostText and closes with
 * Accepted.
 */
#include "tracepull/gui/address_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include "tracepull/gui/qt_text.h"

namespace orb {

AddressDialog::AddressDialog(const std::vector<std::string>& history, MessageSink& sink, QWidget* parent)
    : QDialog(parent), sink_(sink)
{
    setWindowTitle(QStringLiteral("Enter IP address of ORBILINK system"));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("address"));
    combo_->setEditable(true);
    // The history's order is what the list shows; typing adds nothing to it.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setMinimumContentsLength(24);
    combo_->setAccessibleName(windowTitle());
    for (const std::string& entry : history)
        combo_->addItem(systemTextToQString(entry));
    // With a history the first entry is shown; without one the edit field starts empty.
    if (combo_->count() > 0)
        combo_->setCurrentIndex(0);
    else
        combo_->setEditText(QString());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setAccessibleName(ok->text());
    connect(ok, &QPushButton::clicked, this, &AddressDialog::accept);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(combo_, 1);
    layout->addWidget(ok);
    setMinimumWidth(420);
}

void AddressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The whole text selected and the focus in it, so typing replaces it.
    combo_->setFocus();
    combo_->lineEdit()->selectAll();
}

void AddressDialog::accept()
{
    const QString text = combo_->currentText();
    // The length is counted in QString UTF-16 units. A refused text leaves hostText_ unchanged and
    // puts the focus back in the field.
    if (text.size() > kMaxHostTextLength) {
        sink_.showMessage(MessageIcon::Exclamation, std::u16string(kProgramName),
                          u"Geben Sie bitte nicht mehr als 100 Zeichen ein.");
        combo_->setFocus();
        return;
    }
    hostText_ = toCoreString(text);
    // hostText_ is set before the base accept, so it is ready when exec returns Accepted.
    QDialog::accept();
}

} // namespace orb
