/*
 * Connects the transport to a typed host and port through the address history, which records the
 * text on success. On success it wraps the transport in a port that holds it by reference. On
 * failure it shows one message, the connection text over a line naming the peer and the reason,
 * and returns no port.
 */
#include "tracepull/logger_connection.h"

#include "link/address_history.h"
#include "link/system_address.h"
#include "platform/c_format.h"
#include "tracepull/texts.h"

namespace orb {
namespace {

Failure failureOf(platform::ConnectFailure why)
{
    switch (why) {
    case platform::ConnectFailure::Refused: return Failure::ConnectRefused;
    case platform::ConnectFailure::NoAnswer: return Failure::ConnectTimedOut;
    case platform::ConnectFailure::Unreachable: return Failure::ConnectUnreachable;
    case platform::ConnectFailure::Cancelled:
    // Cancelled, None and NameNotFound all leave the switch and reach the name-not-found text
    // below it.
    case platform::ConnectFailure::None:
    case platform::ConnectFailure::NameNotFound: break;
    }
    return Failure::ConnectNameNotFound;
}

} // namespace

std::unique_ptr<TcpMessagePort> connectLogger(TcpMessageTransport& transport, const std::string& host,
                                              uint16_t port, ProfileStore& profile, MessageSink& sink,
                                              UiLanguage language)
{
    // The history keeps the text as typed; a port in it wins over the default.
    bool parsed = false;
    const auto connect = [&](const SystemAddress& address) {
        parsed = true;
        return transport.connect(address.host, address.port, ReceiveMode::Direct);
    };
    if (!connectRecorded(host, port, profile, kTracepullHistory, connect)) {
        FailureDetail detail;
        detail.peer = addressText(host, port);
        detail.timeoutMs = platform::kConnectTimeoutMs;
        // parsed is set only when connectRecorded calls the lambda with an address; if it never
        // did, the transport was not asked to connect, so its last failure is not used and the
        // name-not-found text is shown instead.
        const Failure failure =
            parsed ? failureOf(transport.connectFailure()) : Failure::ConnectNameNotFound;
        sink.showMessage(MessageIcon::None, std::u16string(kProgramName),
                         std::u16string(text(language, Text::CannotConnect)) + u"\n"
                             + failureText(language, failure, detail));
        return nullptr;
    }
    return std::make_unique<TcpMessagePort>(transport);
}

} // namespace orb
