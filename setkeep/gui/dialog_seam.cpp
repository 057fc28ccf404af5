#include "setkeep/gui/dialog_seam.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "setkeep/gui/connect_dialog.h"

namespace orb {

namespace {

const QString kFilter = QStringLiteral("Orbilink Configuration (*.cfg);;All Files (*.*)");

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString windowText(const std::u16string& text)
{
    return QString::fromStdU16String(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void QtDialogs::showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text)
{
    QMessageBox box(boxIcon(icon), windowText(caption), windowText(text).trimmed(), QMessageBox::Ok, parent_);
    box.exec();
}

QString QtDialogs::saveFileName(QWidget* parent, const QString& suggestedName)
{
    QFileDialog dialog(parent, QString(), suggestedName, kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString QtDialogs::openFileName(QWidget* parent)
{
    QFileDialog dialog(parent, QString(), QString(), kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool QtDialogs::askAddress(QWidget* parent, const std::vector<std::string>& history, std::string& host)
{
    ConnectDialog dialog(parent, history, *this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    host = dialog.hostText();
    return true;
}

bool QtDialogs::setUpPrinter(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::showPrintPreview(QWidget* parent, QPrinter& printer, const std::function<void(QPrinter&)>& paint)
{
    QPrintPreviewDialog dialog(&printer, parent);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) { paint(*p); });
    dialog.resize(900, 700);
    dialog.exec();
}

} // namespace orb
