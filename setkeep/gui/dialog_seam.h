// The one seam through which the configuration tool's windows ask the user:
// message boxes, the save and open file dialogs, the address dialog, the
// print dialog and the print preview. The program uses QtSetkeepDialogs; tests
// answer through a fake, so no test ever waits on a modal window.
// User-interface thread only.
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "link/gui/message_box.h"
#include "platform/message_sink.h"

class QPrinter;
class QWidget;

namespace orb {

class SetkeepDialogs : public MessageSink {
public:
    // The chosen path, or empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& suggestedName) = 0;
    virtual QString openFileName(QWidget* parent) = 0;
    // The address as typed; false when cancelled. history is newest first.
    virtual bool askAddress(QWidget* parent, const std::vector<std::string>& history, std::string& host) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const std::u16string& caption, const std::u16string& text) = 0;
    // Lets the user set up `printer`; false when cancelled.
    virtual bool setUpPrinter(QWidget* parent, QPrinter& printer) = 0;
    // Shows pages painted by `paint` on `printer` until the user closes them.
    virtual void showPrintPreview(QWidget* parent, QPrinter& printer, const std::function<void(QPrinter&)>& paint) = 0;
};

// The real dialogs. `parent` of the message boxes is set once the main
// window exists.
class QtSetkeepDialogs : public SetkeepDialogs {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override;
    QString saveFileName(QWidget* parent, const QString& suggestedName) override;
    QString openFileName(QWidget* parent) override;
    bool askAddress(QWidget* parent, const std::vector<std::string>& history, std::string& host) override;
    bool askYesNo(QWidget* parent, const std::u16string& caption, const std::u16string& text) override;
    bool setUpPrinter(QWidget* parent, QPrinter& printer) override;
    void showPrintPreview(QWidget* parent, QPrinter& printer, const std::function<void(QPrinter&)>& paint) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace orb
