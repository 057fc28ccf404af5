/*
 * Formats the command lines' texts for stderr. forTerminal turns UTF-16 into UTF-8 and folds CRLF
 * to LF. The print functions and the sink build each message as one string with the program's name
 * in front, and writeWhole puts it out in one call.
 */
#include "platform/stderr_message_sink.h"

#include <cstdio>

#include "platform/text_conversion.h"

namespace orb {

std::string forTerminal(std::u16string_view text)
{
    const std::string s = utf16ToUtf8(text);
    std::string out;
    out.reserve(s.size());
    // Only a CR directly before an LF is dropped, so "a\r\nb" gives "a\nb" and a lone CR stays; a
    // CR byte never occurs inside a multibyte UTF-8 sequence.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

namespace {

void writeWhole(const std::string& message)
{
    // The whole message goes out in one fputs call and is flushed at once, so it shows even when
    // stderr is buffered.
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

void printProgramMessage(std::string_view program, std::string_view what, std::string_view reason)
{
    std::string message(program);
    message += ": ";
    if (!what.empty()) {
        message += what;
        message += ": ";
    }
    message += reason;
    message += '\n';
    writeWhole(message);
}

void printUsageError(std::string_view program, std::string_view problem)
{
    std::string message(program);
    message += ": ";
    message += problem;
    message += "\nTry '";
    message += program;
    message += " --help'.\n";
    writeWhole(message);
}

void StderrMessageSink::showMessage(MessageIcon, const std::u16string& caption, const std::u16string& text)
{
    std::string message = program_.empty() ? std::string() : program_ + ": ";
    if (withCaption_)
        message += forTerminal(caption) + "\n";
    message += forTerminal(text);
    message += '\n';
    writeWhole(message);
}

} // namespace orb
