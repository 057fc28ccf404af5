#include "tracepull/logger_connection.h"

#include <vector>
#include "link/address_history.h"
#include "tracepull/texts.h"

namespace orb {

std::unique_ptr<TcpMessagePort> connectLogger(TcpMessageTransport& transport, const std::string& host,
                                              uint16_t port, ProfileStore& profile, MessageSink& sink,
                                              UiLanguage language)
{
    if (!transport.connect(host, port)) {
        sink.showMessage(MessageIcon::None, std::u16string(kProgramName),
                         std::u16string(text(language, Text::CannotConnect)));
        return nullptr;
    }
    std::vector<std::string> history = readAddressHistory(profile);
    updateAddressHistory(profile, history, host, kTracepullHistory);
    return std::make_unique<TcpMessagePort>(transport);
}

} // namespace orb
