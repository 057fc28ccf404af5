// Faults the link port can be told to play (--fault NAME or NAME=VALUE):
//   busy=N             every confirmed request is answered busy for N polls
//   drop-reply=N       the reply to the Nth link frame is not sent (once)
//   wrong-reply=N      the Nth link frame is first answered with a wrong
//                      sequence number and a wrong command, then properly
//   silent=S[:K]       the Kth request (default 1st) of service S is not answered
//   close=S[:K]        the connection closes when the Kth request of S arrives
//   status=S[:CODE]    every request of service S is answered with error CODE
//   refuse303=N        the Nth record of each write (service 303) is refused
// Parsed once on the starting thread; read-only afterwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orb::sim {

// Error code the system answers a refused or unusable request with.
constexpr int16_t kSystemRefused = -9;

struct ServiceOccurrence {
    uint16_t service = 0;
    int occurrence = 1; // 1-based count of that service's requests
};

struct ServiceStatus {
    uint16_t service = 0;
    int16_t code = kSystemRefused;
};

struct FaultPlan {
    int busyPolls = 0;
    int dropReplyFrame = 0;  // 0 = none
    int wrongReplyFrame = 0; // 0 = none
    std::vector<ServiceOccurrence> silent;
    std::vector<ServiceOccurrence> close;
    std::vector<ServiceStatus> status;
    int refuse303 = 0; // 0 = none
};

// False with `error` set for an unknown name or a bad value.
bool parseFaults(const std::vector<std::string>& texts, FaultPlan& out, std::string& error);

} // namespace orb::sim
