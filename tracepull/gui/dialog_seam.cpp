#include "tracepull/gui/dialog_seam.h"

#include <QFileDialog>
#include <QMessageBox>
#include "tracepull/gui/address_dialog.h"
#include "tracepull/gui/qt_text.h"
#include "tracepull/gui/settings_dialog.h"

namespace orb {
namespace {

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void WidgetDialogSeam::showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text)
{
    QMessageBox box(boxIcon(icon), toQString(caption), toQString(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool WidgetDialogSeam::askYesNo(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetDialogSeam::chooseFolder(const QString& title, const QString& startFolder)
{
    // The picker shows its title on one line.
    QString caption = title;
    caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFileDialog::getExistingDirectory(parent_, caption, startFolder, QFileDialog::ShowDirsOnly);
}

long WidgetDialogSeam::chooseLanguage(long current)
{
    SettingsDialog dialog(parent_);
    dialog.setLanguageSetting(current);
    if (dialog.exec() != QDialog::Accepted)
        return current;
    const long chosen = dialog.languageSetting();
    return chosen < 0 ? current : chosen;
}

std::optional<std::string> WidgetDialogSeam::askAddress(const std::vector<std::string>& history)
{
    AddressDialog dialog(history, *this, parent_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.hostText();
}

} // namespace orb
