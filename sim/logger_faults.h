// Fault injection for the logger port, switched on by "--fault NAME[=VALUE]"
// or the scenario's "faults" object. Counters run over the port's lifetime,
// across reconnects. Used under the logger port's lock.
//
//   logger-silent-CMD=N[@K]   after K requests of CMD, no reply to the next N (N default 1)
//   logger-status-CMD=S[@K]   from request K of CMD on, the reply is only status S (default 1)
//   logger-split=MS           every reply is written in three pieces, MS ms apart (default 50)
//   logger-close-block=K      the connection is closed when block request K arrives (once)
//   logger-wrong-first=MS     every reply is preceded, MS ms earlier (default 20), by a
//                             reply to another command
//   logger-short-CMD=K        reply K to CMD is cut in the middle of its entries (once)
//   logger-garble-CMD=K       reply K to CMD holds a text without its NUL that runs to
//                             the end of the message (once)
//   logger-absurd-count-CMD=K from reply K to CMD on, its entry count field reads 65535
//
// CMD is list, block or restart (short, garble and absurd-count: list or block);
// K counts requests of that command from 0 and defaults to 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orb::sim {

struct FaultSpec {
    std::string name;
    uint32_t value = 0;
    uint32_t after = 0;
};

// Parses "NAME[=VALUE[@K]]". Names that do not start with "logger-" belong to
// the link port: `mine` is false and nothing else is checked. A logger name
// that is unknown or has a malformed value gives false with `error` set.
bool parseLoggerFault(const std::string& text, FaultSpec& out, bool& mine, std::string& error);

// What to do with the reply to one request.
struct ReplyPlan {
    bool silent = false;
    bool close = false;
    int status = -1;          // >= 0: reply with this status only
    bool cut = false;
    bool garble = false;
    bool absurdCount = false;
    uint32_t splitMs = 0;     // > 0: write in pieces with these pauses
    bool wrongFirst = false;
    uint32_t wrongFirstMs = 0;
};

class LoggerFaults {
public:
    LoggerFaults() = default;
    explicit LoggerFaults(std::vector<FaultSpec> specs) : specs_(std::move(specs)) {}

    // Counts the request and decides its reply's fate.
    ReplyPlan plan(uint8_t command);

    // Applies the content faults of `plan` to a built reply.
    static void reshape(const ReplyPlan& plan, uint8_t command, std::vector<uint8_t>& reply);
    // A well-formed reply to a command other than `command`.
    static std::vector<uint8_t> wrongReply(uint8_t command);

private:
    std::vector<FaultSpec> specs_;
    uint32_t seen_[256] = {};
};

} // namespace orb::sim
