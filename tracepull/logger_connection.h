// Opens the tool's one connection to the system's logger service: the
// transport with the four-byte prefix, the failure message, and the address
// history on success. Called once on the user-interface thread; the caller
// owns the returned port and deletes it before disconnecting the transport.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "link/message_sink.h"
#include "link/tcp_message_transport.h"
#include "tracepull/message_port.h"

namespace orb {

// Called with the address after a successful connection; it updates the
// address history (exact comparison).
using RememberAddress = std::function<void(const std::string& host)>;

// None (after showing the connection text without an icon) on failure.
std::unique_ptr<TcpMessagePort> connectLogger(TcpMessageTransport& transport, const std::string& host,
                                              uint16_t port, MessageSink& sink, UiLanguage language,
                                              const RememberAddress& rememberAddress);

} // namespace orb
