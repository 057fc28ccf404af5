/*
 * Tests connectLogger against a local listening peer with an in-memory profile store. On success
 * it returns a port whose sends the peer reads back, and it moves the address to the front of the
 * "IPAddress" history. On failure it returns nullptr and shows exactly one message with the
 * reason, leaving the profile unwritten.
 */
#include "tracepull/logger_connection.h"

#include <gtest/gtest.h>
#include "fake_logger.h"
#include "link/address_history.h"
#include "platform/memory_profile_store.h"
#include "support/loopback_peer.h"

using namespace orb;
using namespace orb::test;

TEST(LoggerConnection, SuccessRemembersTheAddressAndGivesAPort)
{
    LoopbackPeer peer;
    TcpMessageTransport transport(true);
    RecordingSink sink;
    MemoryProfileStore profile;
    profile.writeString("IPAddress", "IP0", "a");
    profile.writeString("IPAddress", "IP1", "127.0.0.1");
    auto port = connectLogger(transport, "127.0.0.1", peer.port(), profile, sink, UiLanguage::English);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(readAddressHistory(profile), (std::vector<std::string>{"127.0.0.1", "a"}));
    EXPECT_TRUE(sink.messages.empty());
    // The four-byte prefix is in use.
    const uint8_t request[] = {0x00, 0x03};
    ASSERT_TRUE(port->send(request, 2));
    Bytes got;
    ASSERT_TRUE(peer.readMessage(got, true));
    EXPECT_EQ(got, (Bytes{0x00, 0x03}));
    // The port is released before the transport it was made from is disconnected.
    port.reset();
    transport.disconnect();
}

// The specified text, then the address and why it failed.
TEST(LoggerConnection, FailureShowsTheConnectionTextWithTheReasonAndRemembersNothing)
{
    uint16_t closedPort;
    {
        LoopbackPeer gone;
        // The peer is destroyed when this scope ends, so nothing listens on this port when the
        // cases connect.
        closedPort = gone.port();
    }
    const std::string refused = "127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        std::string host;
        UiLanguage language;
        std::string expected;
    };
    // A refused connection names host:port, and so does an unknown name; a host that cannot be
    // parsed, such as "[::1", is reported as a name not found and shown without a port.
    const Case cases[] = {
        {"127.0.0.1", UiLanguage::English, "Unable to create connection.\n" + refused + ": the connection was refused."},
        {"127.0.0.1", UiLanguage::German,
         "Es konnte keine Verbindung hergestellt werden.\n" + refused + ": Die Verbindung wurde abgewiesen."},
        {"no-such-host.invalid", UiLanguage::English,
         "Unable to create connection.\nno-such-host.invalid:" + std::to_string(closedPort)
             + ": the name was not found."},
        {"[::1", UiLanguage::German, "Es konnte keine Verbindung hergestellt werden.\n[::1: Der Name wurde nicht gefunden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        TcpMessageTransport transport(true);
        RecordingSink sink;
        MemoryProfileStore profile;
        profile.writeString("IPAddress", "IP0", "a");
        EXPECT_EQ(connectLogger(transport, c.host, closedPort, profile, sink, c.language), nullptr);
        // The single write is the seeding one, so connectLogger wrote nothing to the history.
        EXPECT_EQ(profile.writeCount(), 1); // the history is unchanged
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].icon, MessageIcon::None);
        EXPECT_EQ(sink.messages[0].caption, "Tracepull");
        EXPECT_EQ(sink.messages[0].text, c.expected);
    }
}

TEST(LoggerConnection, TheHistoryComparesAddressesExactly)
{
    LoopbackPeer peer;
    TcpMessageTransport transport(true);
    RecordingSink sink;
    MemoryProfileStore profile;
    profile.writeString("IPAddress", "IP0", "a");
    profile.writeString("IPAddress", "IP1", "LOCALHOST");
    ASSERT_NE(connectLogger(transport, "localhost", peer.port(), profile, sink, UiLanguage::English), nullptr);
    // The comparison is case-sensitive: "LOCALHOST" is kept as a separate entry, and the new
    // address goes in front.
    EXPECT_EQ(readAddressHistory(profile), (std::vector<std::string>{"localhost", "a", "LOCALHOST"}));
    // No IP3 key, so the history holds exactly three entries.
    EXPECT_FALSE(profile.contains("IPAddress", "IP3"));
    transport.disconnect();
}
