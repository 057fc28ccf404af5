/*
 * Keeps a list of up to twenty system addresses in one profile section, newest first, under keys
 * made by historyKey. Reading stops at the first empty key. Updating removes every earlier match
 * of the address, puts it at the front, trims the list to twenty and rewrites every key, and can
 * also blank the key after the last. connectRecorded reads and updates the history only after the
 * typed text has parsed and the connect has succeeded.
 */
#include "link/address_history.h"

#include "platform/c_format.h"

namespace orb {

namespace {

// Host names and dotted addresses are ASCII; folding only A-Z keeps the
// comparison independent of the process locale.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Without ignoreCase the texts must match exactly; with it the lengths must be equal and each
// character is compared after folding A-Z only, so "Host" matches "HOST" but non-ASCII bytes still
// compare exactly.
bool sameAddress(const std::string& a, const std::string& b, bool ignoreCase)
{
    if (!ignoreCase)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

} // namespace

// Position 3 gives "IP3".
std::string historyKey(int position) { return platform::formatC("IP%u", static_cast<unsigned>(position)); }

std::vector<std::string> readAddressHistory(const ProfileStore& store)
{
    std::vector<std::string> history;
    for (int i = 0; i < kHistoryEntries; ++i) {
        std::string value = store.readString(kHistorySection, historyKey(i), "");
        // An empty value ends the list, so entries stored after a gap are never read.
        if (value.empty())
            break;
        history.push_back(std::move(value));
    }
    return history;
}

bool updateAddressHistory(ProfileStore& store, std::vector<std::string>& history, const std::string& address,
                          const HistoryRules& rules)
{
    // Already the newest entry: nothing is written and the caller gets false.
    if (!history.empty() && sameAddress(history.front(), address, rules.ignoreCase))
        return false;
    // Walks backwards so that erasing never shifts an index still to be visited; every duplicate
    // goes, not just the first.
    for (size_t i = history.size(); i-- > 0;)
        if (sameAddress(history[i], address, rules.ignoreCase))
            history.erase(history.begin() + static_cast<long>(i));
    history.insert(history.begin(), address);
    // Twenty stored entries plus a new address make twenty-one, and the oldest one is dropped.
    if (history.size() > static_cast<size_t>(kHistoryEntries))
        history.resize(kHistoryEntries);
    for (size_t i = 0; i < history.size(); ++i)
        store.writeString(kHistorySection, historyKey(static_cast<int>(i)), history[i]);
    // The blank key makes whatever follows in the profile read as the list's end; with twenty
    // entries this writes IP20, which reading never visits.
    if (rules.clearKeyAfterLast)
        store.writeString(kHistorySection, historyKey(static_cast<int>(history.size())), "");
    return true;
}

bool connectRecorded(const std::string& typed, uint16_t defaultPort, ProfileStore& store, const HistoryRules& rules,
                     const std::function<bool(const SystemAddress&)>& connect)
{
    SystemAddress address;
    if (!parseSystemAddress(typed, defaultPort, address) || !connect(address))
        return false;
    std::vector<std::string> history = readAddressHistory(store);
    // Whether the profile was written does not change the result; success of the connect alone
    // decides it.
    updateAddressHistory(store, history, typed, rules);
    return true;
}

} // namespace orb
