/*
 * Tests SystemLink's connect and release against a loopback peer that accepts, a refused port and
 * a prompt that is cancelled. RecordingSink collects each message box as icon, caption and text so
 * the failure tests can compare whole strings, and answer() builds an address prompt that always
 * yields one fixed host. Each test builds its own MemoryProfileStore, so the address history and
 * write counts it checks come from that test alone. The free functions connectFailureText and
 * addressText are checked directly for each failure reason and host form.
 */
#include "setkeep/system_link.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "link/address_history.h"
#include "platform/memory_profile_store.h"
#include "tests/support/loopback_peer.h"

using orb::MemoryProfileStore;
using orb::SystemLink;
using orb::UiLanguage;
using orb::test::LoopbackPeer;

namespace {

struct RecordingSink : orb::MessageSink {
    struct Shown {
        orb::MessageIcon icon;
        std::u16string caption, text;
    };
    std::vector<Shown> shown;
    void showMessage(orb::MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        shown.push_back({icon, caption, text});
    }
};

// The prompt returns true to mean an address was given; a prompt that returns false is taken as
// cancelled, as the test near the end shows.
orb::AddressPrompt answer(const std::string& host)
{
    return [host](std::string& out) {
        out = host;
        return true;
    };
}

} // namespace

// Given a reachable system, the link holds a device and a channel over it and
// the address joins the history (case-insensitive, key behind cleared).
TEST(SystemLink, ConnectsAndRecordsTheAddress)
{
    LoopbackPeer peer;
    MemoryProfileStore profile;
    profile.writeString("IPAddress", "IP0", "other");
    profile.writeString("IPAddress", "IP1", "127.0.0.1");
    RecordingSink sink;
    SystemLink link;
    ASSERT_TRUE(link.connectSystemLink(answer("127.0.0.1"), profile, sink, UiLanguage::English, peer.port()));
    ASSERT_NE(link.channel(), nullptr);
    ASSERT_NE(link.device(), nullptr);
    EXPECT_EQ(link.device()->port(), peer.port());
    EXPECT_TRUE(link.device()->transport().isConnected());
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(orb::readAddressHistory(profile), (std::vector<std::string>{"127.0.0.1", "other"}));
    // The key after the last entry is written as well, so IP2 exists although the history holds
    // only two addresses.
    EXPECT_TRUE(profile.contains("IPAddress", "IP2"));

    // The peer accepts before the release so that waitClosed can see the accepted socket being
    // closed from the link's side.
    ASSERT_TRUE(peer.accept());
    link.releaseSystemLink();
    EXPECT_EQ(link.channel(), nullptr);
    EXPECT_EQ(link.device(), nullptr);
    EXPECT_TRUE(peer.waitClosed());
}

// Given an unreachable system, the failure message of the UI language is
// shown with the error icon, nothing is kept and the history is untouched.
TEST(SystemLink, FailureShowsTheMessageOfTheLanguage)
{
    const uint16_t port = orb::test::refusedPort();
    struct Case {
        UiLanguage language;
        std::u16string caption, text;
    };
    // The specified text, then the address tried and why it failed.
    const std::string digits = std::to_string(port);
    const std::u16string where = u"127.0.0.1:" + std::u16string(digits.begin(), digits.end()) + u": ";
    const Case cases[] = {
        {UiLanguage::English, u"Connection", u"Unable to Connect\n" + where + u"connection refused"},
        {UiLanguage::German, u"Verbindung", u"Es konnte keine Verbindung hergestellt werden\n" + where + u"Verbindung abgewiesen"},
        {UiLanguage::Other, u"Verbindung/Connection",
         u"Es konnte keine Verbindung hergestellt werden\nUnable to Connect\n" + where +
             u"Verbindung abgewiesen / connection refused"},
    };
    for (const auto& c : cases) {
        MemoryProfileStore profile;
        profile.writeString("IPAddress", "IP0", "a");
        RecordingSink sink;
        SystemLink link;
        EXPECT_FALSE(link.connectSystemLink(answer("127.0.0.1"), profile, sink, c.language, port));
        EXPECT_EQ(link.channel(), nullptr);
        EXPECT_EQ(link.device(), nullptr);
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].icon, orb::MessageIcon::Error);
        EXPECT_EQ(sink.shown[0].caption, c.caption);
        EXPECT_EQ(sink.shown[0].text, c.text);
        // The one write is the seeding of IP0 above; a failed connect adds nothing to the profile.
        EXPECT_EQ(profile.writeCount(), 1);
    }
}

// Each reason a connection fails for, as the message names it.
TEST(SystemLink, FailureTextNamesTheAddressAndTheReason)
{
    using platform::ConnectFailure;
    const struct {
        ConnectFailure why;
        UiLanguage language;
        std::u16string line; // after the specified text
    } cases[] = {
        {ConnectFailure::NameNotFound, UiLanguage::English, u"orb.example:21372: name not found"},
        {ConnectFailure::NameNotFound, UiLanguage::German, u"orb.example:21372: Name nicht gefunden"},
        {ConnectFailure::NoAnswer, UiLanguage::English, u"orb.example:21372: no answer within 20 s"},
        {ConnectFailure::NoAnswer, UiLanguage::German, u"orb.example:21372: keine Antwort innerhalb von 20 s"},
        {ConnectFailure::Unreachable, UiLanguage::English, u"orb.example:21372: not reachable"},
        {ConnectFailure::Refused, UiLanguage::German, u"orb.example:21372: Verbindung abgewiesen"},
    };
    for (const auto& c : cases) {
        const auto failure = orb::connectFailureText(c.language, "orb.example:21372", c.why);
        // Each full text is the language's text alone, from the one-argument call, followed by the
        // address and the reason in that language.
        EXPECT_EQ(failure.text, orb::connectFailureText(c.language).text + c.line);
    }
    // A cancelled connect gives an empty caption, which is how a caller can tell that no message
    // should be shown.
    EXPECT_TRUE(orb::connectFailureText(UiLanguage::German, "x:1", ConnectFailure::Cancelled).caption.empty());
    // addressText appends the default port only when the host carries none; a bracketed IPv6
    // address with a port and "Host:99" are returned unchanged.
    EXPECT_EQ(orb::addressText("10.1.2.3", 21372), "10.1.2.3:21372");
    EXPECT_EQ(orb::addressText("[fe80::1]:4000", 21372), "[fe80::1]:4000");
    EXPECT_EQ(orb::addressText("Host:99", 21372), "Host:99");
}

TEST(SystemLink, CancelledPromptConnectsNothingAndSaysNothing)
{
    MemoryProfileStore profile;
    RecordingSink sink;
    SystemLink link;
    EXPECT_FALSE(link.connectSystemLink([](std::string&) { return false; }, profile, sink, UiLanguage::German));
    EXPECT_EQ(link.channel(), nullptr);
    EXPECT_TRUE(sink.shown.empty());
    // Zero writes: the history is not touched when no address was given.
    EXPECT_EQ(profile.writeCount(), 0);
}

// Given a link that is still held, connecting again replaces it rather than
// leaving the old connection running.
TEST(SystemLink, ConnectingAgainReleasesTheHeldLink)
{
    LoopbackPeer first;
    LoopbackPeer second;
    MemoryProfileStore profile;
    RecordingSink sink;
    SystemLink link;
    ASSERT_TRUE(link.connectSystemLink(answer("127.0.0.1"), profile, sink, UiLanguage::English, first.port()));
    ASSERT_TRUE(first.accept());
    // The second connect happens while the first link is still held; the first peer seeing its
    // socket closed shows the old link was released.
    ASSERT_TRUE(link.connectSystemLink(answer("127.0.0.1"), profile, sink, UiLanguage::English, second.port()));
    EXPECT_TRUE(first.waitClosed());
    EXPECT_EQ(link.device()->port(), second.port());
    // A failed reconnect also leaves nothing held: the previous channel is gone, not kept.
    EXPECT_FALSE(link.connectSystemLink(answer("127.0.0.1"), profile, sink, UiLanguage::English, orb::test::refusedPort()));
    EXPECT_EQ(link.channel(), nullptr);
}
