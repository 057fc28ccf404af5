#include "tracepull/logger_connection.h"

#include "tracepull/texts.h"

namespace orb {

std::unique_ptr<TcpMessagePort> connectLogger(TcpMessageTransport& transport, const std::string& host,
                                              uint16_t port, MessageSink& sink, UiLanguage language,
                                              const RememberAddress& rememberAddress)
{
    if (!transport.connect(host, port)) {
        sink.showMessage(MessageIcon::None, std::u16string(kProgramName),
                         std::u16string(text(language, Text::CannotConnect)));
        return nullptr;
    }
    if (rememberAddress)
        rememberAddress(host);
    return std::make_unique<TcpMessagePort>(transport);
}

} // namespace orb
