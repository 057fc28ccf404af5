// The one seam between the download dialog and every modal window it opens:
// message boxes, the restart question, the folder picker, the settings and
// address dialogs, and the file picker of the chart's export. The program uses QtTracepullDialogs; tests answer through a
// fake, so nothing blocks. Called on the user-interface thread.
#pragma once
#include <QString>
#include <optional>
#include <string>
#include <vector>
#include "platform/message_sink.h"

class QWidget;

namespace orb {

class TracepullDialogs : public MessageSink {
public:
    // showMessage (from MessageSink): an OK box with the icon.
    // Yes/No with the exclamation icon; true for Yes.
    virtual bool askYesNo(const QString& caption, const QString& text) = 0;
    // The chosen folder, or empty when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;
    // The language setting after the settings dialog (Esc keeps `current`).
    virtual long chooseLanguage(long current) = 0;
    // The address text, or none when cancelled.
    virtual std::optional<std::string> askAddress(const std::vector<std::string>& history) = 0;
    // A file to write (`filter` as Qt's file dialogs take it), or empty when cancelled.
    virtual QString chooseSaveFile(const QString& title, const QString& startPath, const QString& filter) = 0;
};

// The real windows, modal over `parent`.
class QtTracepullDialogs final : public TracepullDialogs {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override;
    bool askYesNo(const QString& caption, const QString& text) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;
    long chooseLanguage(long current) override;
    std::optional<std::string> askAddress(const std::vector<std::string>& history) override;
    QString chooseSaveFile(const QString& title, const QString& startPath, const QString& filter) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace orb
