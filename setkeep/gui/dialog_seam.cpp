/*
 * Shows the seam's questions as modal Qt dialogs over parent_. The file dialogs return the first
 * selected path or an empty string, the address dialog returns the typed host or none, and the
 * question box is true only for Yes.
 */
#include "setkeep/gui/dialog_seam.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "desktop/connect_dialog.h"
#include "setkeep/texts.h"

namespace orb {

namespace {

const QString kFilter = QStringLiteral("Orbilink Configuration (*.cfg);;All Files (*.*)");

// The save dialog in `folder` (the working folder when empty).
QString askSavePath(QWidget* parent, const QString& folder, const QString& suggestedName, const QString& filter,
                    const QString& suffix)
{
    // With no folder only the name is given, so the dialog starts in the working folder; otherwise
    // it starts at folder/suggestedName.
    QFileDialog dialog(parent, QString(), folder.isEmpty() ? suggestedName : QDir(folder).filePath(suggestedName),
                       filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the caller's suffix, cfg or pdf.
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

void QtSetkeepDialogs::showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text)
{
    showMessageBox(parent_, icon, caption, text);
}

QString QtSetkeepDialogs::saveFileName(const QString& folder, const QString& suggestedName)
{
    return askSavePath(parent_, folder, suggestedName, kFilter, QStringLiteral("cfg"));
}

QString QtSetkeepDialogs::savePdfFileName(const QString& folder, const QString& suggestedName)
{
    return askSavePath(parent_, folder, suggestedName, QStringLiteral("PDF (*.pdf);;All Files (*.*)"),
                       QStringLiteral("pdf"));
}

QString QtSetkeepDialogs::openFileName(const QString& folder)
{
    // Opens in folder, or the working folder when it is empty, and accepts only a file that
    // exists.
    QFileDialog dialog(parent_, QString(), folder, kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("cfg"));
    // The name field starts with the pattern, which narrows the list when
    // the user accepts it as it stands.
    dialog.selectFile(QStringLiteral("*.cfg"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

std::optional<std::string> QtSetkeepDialogs::askAddress(const std::vector<std::string>& history)
{
    // The seam itself is the dialog's message sink, so the refusal of an over-long address comes
    // through showMessage.
    ConnectDialog dialog(parent_, history, *this, kWindowTitle);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.hostText();
}

bool QtSetkeepDialogs::askYesNo(const std::u16string& caption, const std::u16string& text)
{
    // No is the default button, so Return without a choice answers false.
    return QMessageBox::question(parent_, QString::fromStdU16String(caption),
                                 QString::fromStdU16String(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool QtSetkeepDialogs::setUpPrinter(QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent_);
    return dialog.exec() == QDialog::Accepted;
}

void QtSetkeepDialogs::showPrintPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint)
{
    QPrintPreviewDialog dialog(&printer, parent_);
    // The preview may ask for pages several times; paint is captured by reference, which holds
    // because exec blocks until the dialog closes inside this call.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) { paint(*p); });
    dialog.resize(900, 700);
    dialog.exec();
}

} // namespace orb
