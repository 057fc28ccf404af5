// What a transfer needs of the connection: the address asked on the front
// end's thread, the link and the stack brought up on the transfer worker and
// down after it, and an abort from any thread. The session calls it; the
// stack link (and the tests' fakes) implement it.
#pragma once
#include <string>

#include "setkeep/texts.h"

namespace orb {

// Brings the link and the stack up and down around each transfer.
class LinkControl {
public:
    // Front end's thread, before the transfer starts: the system's address
    // as typed; false when the user cancels.
    virtual bool askAddress(std::string& host) = 0;
    // Transfer worker: connects to `host`. False: not connected, nothing
    // started, and `failure` holds the message (empty when cancelled).
    virtual bool startLink(const std::string& host, ConnectFailureText& failure) = 0;
    virtual void startStackThread() = 0;
    virtual void stopStackThread() = 0;
    // Any thread: ends a connect, a link exchange and the requests waiting
    // on the link at once; the transfer then fails.
    virtual void abort() = 0;
    // The "host:port" that status texts and messages name for `host`.
    virtual std::string addressShown(const std::string& host) const = 0;
    virtual ~LinkControl() = default;
};

} // namespace orb
