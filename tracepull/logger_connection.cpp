#include "tracepull/logger_connection.h"

#include <vector>
#include "link/address_history.h"
#include "link/system_address.h"
#include "tracepull/texts.h"

namespace orb {

std::unique_ptr<TcpMessagePort> connectLogger(TcpMessageTransport& transport, const std::string& host,
                                              uint16_t port, ProfileStore& profile, MessageSink& sink,
                                              UiLanguage language)
{
    // The history keeps the text as typed; a port in it wins over the default.
    SystemAddress address;
    if (!parseSystemAddress(host, port, address) || !transport.connect(address.host, address.port)) {
        sink.showMessage(MessageIcon::None, std::u16string(kProgramName),
                         std::u16string(text(language, Text::CannotConnect)));
        return nullptr;
    }
    std::vector<std::string> history = readAddressHistory(profile);
    updateAddressHistory(profile, history, host, kTracepullHistory);
    return std::make_unique<TcpMessagePort>(transport);
}

} // namespace orb
