#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "link/address_history.h"
#include "platform/qt/qt_profile_store.h"
#include "setkeep/system_link.h"
#include "tracepull/settings.h"

using namespace orb;

// Given an empty profile, a connection to localhost leaves IP0 = localhost
// and, in the configuration tool, the empty IP1; both survive a new store.
TEST(QtProfileStore, HistorySurvivesInTheUsersProfile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    {
        QtProfileStore store(kSetkeepProfileOrganisation, kSetkeepProfileApplication);
        EXPECT_TRUE(readAddressHistory(store).empty());
        std::vector<std::string> history;
        EXPECT_TRUE(updateAddressHistory(store, history, "localhost", kSetkeepHistory));
        EXPECT_TRUE(store.flush());
    }
    QtProfileStore again(kSetkeepProfileOrganisation, kSetkeepProfileApplication);
    EXPECT_EQ(readAddressHistory(again), (std::vector<std::string>{"localhost"}));
    EXPECT_EQ(again.readString("IPAddress", "IP0", "?"), "localhost");
    EXPECT_EQ(again.readString("IPAddress", "IP1", "?"), "");
    // The logger tool keeps its own profile.
    QtProfileStore other(kTracepullProfileOrganisation, kTracepullProfileApplication);
    EXPECT_EQ(other.readString("IPAddress", "IP0", "none"), "none");
}
