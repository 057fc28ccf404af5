// The command lines' message sink: what a window would show in a message box
// goes to stderr as UTF-8, one line a text. Any thread; each message is
// written and flushed in one piece.
#pragma once
#include <string>
#include <string_view>

#include "platform/message_sink.h"

namespace orb {

// UTF-8 for a terminal: the Windows line ends that reports and messages
// keep become "\n".
std::string forTerminal(std::u16string_view text);

class StderrMessageSink : public MessageSink {
public:
    // With the caption, it goes on its own line before the text.
    explicit StderrMessageSink(bool withCaption) : withCaption_(withCaption) {}
    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override;

private:
    bool withCaption_;
};

} // namespace orb
