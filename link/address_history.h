// The history of system addresses in the profile (section "IPAddress", keys
// IP0..IP19, newest first), shared by both tools; they differ only in how
// addresses compare and whether the key after the last one is cleared.
// Called on the user-interface thread.
#pragma once
#include <string>
#include <vector>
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

} // namespace orb
