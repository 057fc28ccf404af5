// The history of system addresses in the profile (section "IPAddress", keys
// IP0..IP19, newest first), shared by both tools; they differ only in how
// addresses compare and whether the key after the last one is cleared. Also
// the connect that records a typed address once it has worked. Called on
// the thread that connects; the profile is the caller's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "link/system_address.h"
#include "platform/profile_store.h"

namespace orb {

constexpr const char* kHistorySection = "IPAddress";
constexpr int kHistoryEntries = 20;

struct HistoryRules {
    bool ignoreCase;        // compare addresses without regard to letter case
    bool clearKeyAfterLast; // write the empty text to the key behind the list
};

// The configuration tool: case-insensitive, clears the following key.
constexpr HistoryRules kSetkeepHistory{true, true};
// The logger tool: exact comparison.
constexpr HistoryRules kTracepullHistory{false, false};

// "IP%u" of the position.
std::string historyKey(int position);

// Entries up to the first missing or empty key, at most 20.
std::vector<std::string> readAddressHistory(const ProfileStore& store);

// After a successful connection to `address`: moves it to the front of
// `history` and writes the list back, unless it already is the newest entry.
// Returns true when the profile was written.
bool updateAddressHistory(ProfileStore& store, std::vector<std::string>& history, const std::string& address,
                          const HistoryRules& rules);

// Connects to an address as typed (a port in the text wins over defaultPort)
// through `connect`, and once that succeeded puts the text as typed at the
// front of the history. False, the history untouched, when the text names no
// address or the connect failed.
bool connectRecorded(const std::string& typed, uint16_t defaultPort, ProfileStore& store, const HistoryRules& rules,
                     const std::function<bool(const SystemAddress&)>& connect);

} // namespace orb
