// The one seam through which the configuration tool's windows ask the user:
// message boxes, the save and open file dialogs, the address dialog, the
// print dialog and the print preview. The program uses QtSetkeepDialogs; tests
// answer through a fake, so no test ever waits on a modal window. The same
// shape as Tracepull's seam: the real one keeps its parent window.
// User-interface thread only.
#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/message_box.h"
#include "platform/message_sink.h"

class QPrinter;
class QWidget;

namespace orb {

class SetkeepDialogs : public MessageSink {
public:
    // The chosen path, or empty when cancelled. The dialogs open in `folder`
    // (the working folder when it is empty).
    virtual QString saveFileName(const QString& folder, const QString& suggestedName) = 0;
    virtual QString openFileName(const QString& folder) = 0;
    // The same for a PDF file to write.
    virtual QString savePdfFileName(const QString& folder, const QString& suggestedName) = 0;
    // The address as typed, or none when cancelled. history is newest first.
    virtual std::optional<std::string> askAddress(const std::vector<std::string>& history) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(const std::u16string& caption, const std::u16string& text) = 0;
    // Lets the user set up `printer`; false when cancelled.
    virtual bool setUpPrinter(QPrinter& printer) = 0;
    // Shows pages painted by `paint` on `printer` until the user closes them.
    virtual void showPrintPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) = 0;
};

// The real dialogs, modal over `parent`, which is set once the main window
// exists.
class QtSetkeepDialogs final : public SetkeepDialogs {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override;
    QString saveFileName(const QString& folder, const QString& suggestedName) override;
    QString openFileName(const QString& folder) override;
    QString savePdfFileName(const QString& folder, const QString& suggestedName) override;
    std::optional<std::string> askAddress(const std::vector<std::string>& history) override;
    bool askYesNo(const std::u16string& caption, const std::u16string& text) override;
    bool setUpPrinter(QPrinter& printer) override;
    void showPrintPreview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace orb
