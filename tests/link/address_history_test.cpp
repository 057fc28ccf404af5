/*
 * Tests how the list of recently used system addresses is read from and written to a profile under
 * the IPAddress section. Reading stops at the first empty key or after twenty entries. An update
 * after a connection moves or inserts the address at the front under one of two rule sets, which
 * differ in case handling and in clearing the key behind the list. connectRecorded parses typed
 * text into host and port and records it only when the supplied connect callback succeeds. The
 * in-memory store counts writes, so tests can check that an update changing nothing writes
 * nothing.
 */
#include "link/address_history.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/memory_profile_store.h"

using orb::HistoryRules;
using orb::kSetkeepHistory;
using orb::kTracepullHistory;
using orb::MemoryProfileStore;
using List = std::vector<std::string>;

namespace {

// Writes each entry under the history key of its index, starting at 0, and touches no other key.
void store(MemoryProfileStore& profile, const List& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        profile.writeString("IPAddress", orb::historyKey(static_cast<int>(i)), entries[i]);
}

List twentyEntries()
{
    List l;
    for (int i = 0; i < 20; ++i)
        l.push_back("10.0.0." + std::to_string(i));
    return l;
}

} // namespace

TEST(AddressHistory, ReadStopsAtTheFirstEmptyKeyAndAtTwenty)
{
    MemoryProfileStore profile;
    EXPECT_TRUE(orb::readAddressHistory(profile).empty());

    // The empty third entry ends the read, so "d" behind it is never reached.
    store(profile, {"a", "b", "", "d"});
    EXPECT_EQ(orb::readAddressHistory(profile), (List{"a", "b"}));

    List many = twentyEntries();
    many.push_back("beyond");
    // The twenty-first entry is stored but never read, since reading stops after twenty.
    store(profile, many);
    EXPECT_EQ(orb::readAddressHistory(profile), twentyEntries());
}

// Given a stored history, a successful connection to an address leaves the
// profile holding the expected list (both tools' rules).
TEST(AddressHistory, UpdateAfterAConnection)
{
    List full = twentyEntries();
    List fullAfter = {"new"};
    // Expected result of adding "new" to a full list: it goes in front and the oldest, last entry
    // drops out, keeping twenty.
    fullAfter.insert(fullAfter.end(), full.begin(), full.end() - 1);

    struct Case {
        const char* name;
        HistoryRules rules;
        List before;
        std::string address;
        bool written;
        List after;
    };
    const Case cases[] = {
        {"empty profile, Setkeep", kSetkeepHistory, {}, "localhost", true, {"localhost"}},
        {"empty profile, Tracepull", kTracepullHistory, {}, "localhost", true, {"localhost"}},
        {"older entry moves to the front", kSetkeepHistory, {"a", "b", "c"}, "b", true, {"b", "a", "c"}},
        {"newest entry writes nothing", kSetkeepHistory, {"a", "b", "c"}, "a", false, {"a", "b", "c"}},
        {"full list loses its oldest", kSetkeepHistory, full, "new", true, fullAfter},
        {"full list loses its oldest, Tracepull", kTracepullHistory, full, "new", true, fullAfter},
        {"Setkeep ignores case", kSetkeepHistory, {"a", "Host"}, "HOST", true, {"HOST", "a"}},
        {"Setkeep keeps the newest entry's spelling", kSetkeepHistory, {"Host", "a"}, "HOST", false, {"Host", "a"}},
        {"Tracepull compares exactly", kTracepullHistory, {"a", "Host"}, "HOST", true, {"HOST", "a", "Host"}},
        {"Tracepull, newest differs in case", kTracepullHistory, {"Host"}, "HOST", true, {"HOST", "Host"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryProfileStore profile;
        store(profile, c.before);
        const int writesBefore = profile.writeCount();
        List history = orb::readAddressHistory(profile);
        // The update returns whether it wrote to the profile, and it also rewrites the in-memory
        // list passed to it.
        EXPECT_EQ(orb::updateAddressHistory(profile, history, c.address, c.rules), c.written);
        EXPECT_EQ(history, c.after);
        EXPECT_EQ(orb::readAddressHistory(profile), c.after);
        // When nothing is written the write counter must not move, not even for rewriting
        // identical values.
        if (!c.written) {
            EXPECT_EQ(profile.writeCount(), writesBefore);
        }
        // Only Setkeep writes the empty text behind the list (IP20 when full).
        const std::string behind = orb::historyKey(static_cast<int>(c.after.size()));
        if (c.written && c.rules.clearKeyAfterLast) {
            EXPECT_TRUE(profile.contains("IPAddress", behind));
            EXPECT_EQ(profile.readString("IPAddress", behind, "x"), "");
        } else if (c.before.size() <= c.after.size()) {
            EXPECT_FALSE(profile.contains("IPAddress", behind));
        }
    }
}

// Given a typed address, the connect is asked for its host and port (a port
// in the text wins), and only a connect that worked puts the text as typed
// at the front of the history.
TEST(AddressHistory, ConnectRecordsTheTypedTextOnlyWhenConnected)
{
    struct Case {
        const char* typed;
        bool connects;
        bool asked;          // the text names an address
        const char* host;
        uint16_t port;
        List history;        // afterwards, from {"old"}
    };
    // Worked: " plant-7:4000 " gives host plant-7 and port 4000 while the history keeps the
    // untrimmed text; "plant-7" falls back to the default port 21372; port 0 and empty text are
    // never passed to the callback and change nothing.
    const Case cases[] = {
        {" plant-7:4000 ", true, true, "plant-7", 4000, {" plant-7:4000 ", "old"}},
        {"[::1]", true, true, "::1", 21372, {"[::1]", "old"}},
        {"plant-7", false, true, "plant-7", 21372, {"old"}},
        {"plant-7:0", true, false, "", 0, {"old"}},
        {"", true, false, "", 0, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MemoryProfileStore profile;
        store(profile, {"old"});
        orb::SystemAddress seen;
        bool asked = false;
        const bool connected =
            orb::connectRecorded(c.typed, 21372, profile, kTracepullHistory, [&](const orb::SystemAddress& a) {
                asked = true;
                seen = a;
                return c.connects;
            });
        // Success needs both a parsed address and a callback that returned true.
        EXPECT_EQ(connected, c.connects && c.asked);
        EXPECT_EQ(asked, c.asked);
        // For text that names no address, seen stays default-constructed, which the cases expect
        // as an empty host and port 0.
        EXPECT_EQ(seen.host, c.host);
        EXPECT_EQ(seen.port, c.port);
        EXPECT_EQ(orb::readAddressHistory(profile), c.history);
    }
}
