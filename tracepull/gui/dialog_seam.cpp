/*
 * Answers each question of the dialog seam with one modal Qt window parented to parent_. It
 * returns the user's answer, or the value that stands for cancel: an empty string, nullopt, or the
 * unchanged language setting.
 */
#include "tracepull/gui/dialog_seam.h"

#include <QFileDialog>
#include <QMessageBox>
#include "desktop/connect_dialog.h"
#include "desktop/message_box.h"
#include "tracepull/gui/qt_text.h"
#include "tracepull/gui/settings_dialog.h"

namespace orb {

void QtTracepullDialogs::showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text)
{
    showMessageBox(parent_, icon, caption, text);
}

bool QtTracepullDialogs::askYesNo(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
    return box.exec() == QMessageBox::Yes;
}

QString QtTracepullDialogs::chooseFolder(const QString& title, const QString& startFolder)
{
    // The picker shows its title on one line.
    QString caption = title;
    caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFileDialog::getExistingDirectory(parent_, caption, startFolder, QFileDialog::ShowDirsOnly);
}

long QtTracepullDialogs::chooseLanguage(long current)
{
    SettingsDialog dialog(parent_);
    dialog.setLanguageSetting(current);
    // A rejected dialog keeps current, and so does a negative setting from the dialog.
    if (dialog.exec() != QDialog::Accepted)
        return current;
    const long chosen = dialog.languageSetting();
    return chosen < 0 ? current : chosen;
}

std::optional<std::string> QtTracepullDialogs::askAddress(const std::vector<std::string>& history)
{
    // The seam itself is passed as the dialog's message sink, so the dialog's refusals appear
    // through showMessage.
    ConnectDialog dialog(parent_, history, *this, std::u16string(kProgramName));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.hostText();
}

QString QtTracepullDialogs::chooseSaveFile(const QString& title, const QString& startPath, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent_, title, startPath, filter);
}

} // namespace orb
