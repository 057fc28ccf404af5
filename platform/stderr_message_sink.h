// The command lines' message sink: what a window would show in a message box
// goes to stderr as UTF-8, one line a text, after the program's name as a
// shell user expects it; and the command lines' other messages in the same
// form. Any thread; each message is written and flushed in one piece.
#pragma once
#include <string>
#include <string_view>

#include "platform/message_sink.h"

namespace orb {

// UTF-8 for a terminal: the Windows line ends that reports and messages
// keep become "\n".
std::string forTerminal(std::u16string_view text);

// "program: what: reason\n" on stderr ("program: reason" without `what`).
void printProgramMessage(std::string_view program, std::string_view what, std::string_view reason);
// A usage error: the problem on one line, then where to find the usage.
void printUsageError(std::string_view program, std::string_view problem);

class StderrMessageSink : public MessageSink {
public:
    // With the caption, it goes on its own line before the text; the
    // program's name starts the first line.
    StderrMessageSink(bool withCaption, std::string program) : withCaption_(withCaption), program_(std::move(program)) {}
    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override;

private:
    bool withCaption_;
    std::string program_;
};

} // namespace orb
