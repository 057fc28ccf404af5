#include "platform/stderr_message_sink.h"

#include <cstdio>

#include "platform/text_conversion.h"

namespace orb {

std::string forTerminal(std::u16string_view text)
{
    const std::string s = utf16ToUtf8(text);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

void StderrMessageSink::showMessage(MessageIcon, const std::u16string& caption, const std::u16string& text)
{
    std::string message = withCaption_ ? forTerminal(caption) + "\n" : std::string();
    message += forTerminal(text);
    message += '\n';
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace orb
