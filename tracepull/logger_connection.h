// Opens the tool's one connection to the system's logger service: the
// transport with the four-byte prefix, the failure message, and the address
// history on success. Called on the thread that will run the exchanges (the
// dialog's worker, the command line's main thread), which also reads the
// replies: the transport runs in direct mode. The caller owns the
// returned port and deletes it before disconnecting the transport.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "platform/message_sink.h"
#include "platform/profile_store.h"
#include "link/system_address.h"
#include "link/tcp_message_transport.h"
#include "tracepull/message_port.h"

namespace orb {

// On success the address joins the profile's history (exact comparison).
// None, after the connection text without an icon and a line naming the
// address and what failed, on failure.
std::unique_ptr<TcpMessagePort> connectLogger(TcpMessageTransport& transport, const std::string& host,
                                              uint16_t port, ProfileStore& profile, MessageSink& sink,
                                              UiLanguage language);

} // namespace orb
