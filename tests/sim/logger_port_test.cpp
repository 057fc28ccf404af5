// The logger port over real loopback sockets: framing, reconnects, stopping,
// and each injected fault as a client sees it on the wire.
#include <optional>
#include <gtest/gtest.h>
#include "platform/clock.h"
#include "platform/socket.h"
#include "sim/logger_port.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

using namespace orb::sim;
using orb::ByteReader;
using orb::ByteWriter;

namespace {

constexpr uint32_t kReadLimitMs = 5000;

class RawClient {
public:
    explicit RawClient(uint16_t port) : s_(platform::tcpConnect("127.0.0.1", port)) {}
    ~RawClient() { platform::socketClose(s_); }
    bool connected() const { return s_ != platform::kNoSocket; }

    void sendRaw(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(platform::socketSend(s_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }
    static std::vector<uint8_t> frame(const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> out;
        ByteWriter(out).u32be(static_cast<uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    void send(const std::vector<uint8_t>& payload) { sendRaw(frame(payload)); }

    // The next whole message; nothing when the peer closed or went quiet.
    std::optional<std::vector<uint8_t>> read(uint32_t timeoutMs = kReadLimitMs)
    {
        for (;;) {
            ByteReader r(in_.data(), in_.size());
            uint32_t length = 0;
            if (r.u32be(length) && r.remaining() >= length) {
                std::vector<uint8_t> message(in_.begin() + 4, in_.begin() + 4 + length);
                in_.erase(in_.begin(), in_.begin() + 4 + length);
                return message;
            }
            if (!readSome(timeoutMs))
                return std::nullopt;
        }
    }
    // Whatever bytes arrive next, as they come.
    bool readSome(uint32_t timeoutMs)
    {
        if (platform::waitReadable(s_, timeoutMs) != 1)
            return false;
        uint8_t buffer[4096];
        const long n = platform::socketRecv(s_, buffer, sizeof buffer);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        in_.insert(in_.end(), buffer, buffer + n);
        return true;
    }
    bool closed() const { return closed_; }
    std::size_t buffered() const { return in_.size(); }

private:
    platform::SocketHandle s_;
    std::vector<uint8_t> in_;
    bool closed_ = false;
};

const std::vector<uint8_t> kList{0, 3};
const std::vector<uint8_t> kFirstBlock{0, 2, 0, 0, 50, 0, 0, 0, 0, 0, 0};
// The list reply of model(): header and two entries of number, count, "M", "", "".
constexpr std::size_t kListReplySize = 5 + 2 * (1 + 4 + 2 + 1 + 1);

LoggerModel model()
{
    LoggerModel m;
    for (uint8_t n : {0, 1}) {
        LoggedSensor s;
        s.number = n;
        s.model = "M";
        s.generated = true;
        s.hasLabels = true;
        s.labels[0] = "a";
        s.rule.count = 500;
        m.sensors.push_back(s);
    }
    return m;
}

std::vector<FaultSpec> faults(std::initializer_list<const char*> texts)
{
    std::vector<FaultSpec> out;
    for (const char* t : texts) {
        FaultSpec f;
        bool mine = false;
        std::string error;
        EXPECT_TRUE(parseLoggerFault(t, f, mine, error) && mine) << t << ": " << error;
        out.push_back(f);
    }
    return out;
}

struct Port {
    explicit Port(std::vector<FaultSpec> f = {}) { EXPECT_TRUE(port.start(0, model(), std::move(f))); }
    LoggerPort port;
    uint16_t number() const { return port.port(); }
};

uint8_t command(const std::optional<std::vector<uint8_t>>& m) { return m && m->size() >= 2 ? (*m)[1] : 0xFF; }

} // namespace

TEST(LoggerPort, ServesSeveralClientsAndReconnects)
{
    Port p;
    ASSERT_NE(p.number(), 0);
    {
        RawClient a(p.number()), b(p.number());
        ASSERT_TRUE(a.connected() && b.connected());
        a.send(kList);
        b.send(kList);
        EXPECT_EQ(command(b.read()), 3);
        EXPECT_EQ(command(a.read()), 3);
    }
    RawClient c(p.number());
    c.send(kFirstBlock);
    const auto reply = c.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[2], LoggerStatus::Ok);
}

TEST(LoggerPort, FramingOfRequests)
{
    Port p;
    RawClient c(p.number());
    // A request trickling in byte by byte is answered once complete.
    for (uint8_t byte : RawClient::frame(kList))
        c.sendRaw({byte});
    EXPECT_EQ(command(c.read()), 3);
    // An empty message is ignored; two requests in one write get two replies.
    std::vector<uint8_t> both = RawClient::frame({});
    for (const auto& m : {kFirstBlock, kList}) {
        const auto f = RawClient::frame(m);
        both.insert(both.end(), f.begin(), f.end());
    }
    c.sendRaw(both);
    EXPECT_EQ(command(c.read()), 2);
    EXPECT_EQ(command(c.read()), 3);
    // A length no request can have ends the connection.
    c.sendRaw({0, 0, 0x08, 0x01, 0, 3});
    EXPECT_FALSE(c.read());
    EXPECT_TRUE(c.closed());
}

TEST(LoggerPort, StopEndsOpenConnections)
{
    auto p = std::make_unique<Port>();
    RawClient c(p->number());
    c.send(kList);
    ASSERT_TRUE(c.read());
    p.reset();
    EXPECT_FALSE(c.read());
    EXPECT_TRUE(c.closed());
}

TEST(LoggerPort, ParsesFaultTexts)
{
    struct Case {
        const char* text;
        bool ok;
        bool mine;
        uint32_t value;
        uint32_t after;
    };
    const Case cases[] = {
        {"logger-silent-block", true, true, 1, 0},   {"logger-silent-block=3@2", true, true, 3, 2},
        {"logger-split=25", true, true, 25, 0},      {"logger-close-block=4", true, true, 4, 0},
        {"logger-status-restart=20", true, true, 20, 0},
        {"link-drop=1", true, false, 0, 0},          {"logger-nonsense", false, true, 0, 0},
        {"logger-split=x", false, true, 0, 0},       {"logger-split=5@1", false, true, 0, 0},
        {"logger-silent-list=1@", false, true, 0, 0}, {"logger-silent-list=-1", false, true, 0, 0},
    };
    for (const Case& c : cases) {
        FaultSpec f;
        bool mine = false;
        std::string error;
        EXPECT_EQ(parseLoggerFault(c.text, f, mine, error), c.ok) << c.text;
        EXPECT_EQ(mine, c.mine) << c.text;
        if (c.ok && c.mine) {
            EXPECT_EQ(f.value, c.value) << c.text;
            EXPECT_EQ(f.after, c.after) << c.text;
        } else if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// Block request 0 is answered, 1 and 2 are not, 3 is; the list request after
// them shows that nothing else came.
TEST(LoggerPort, SilentFaultSwallowsTheChosenRequests)
{
    Port p(faults({"logger-silent-block=2@1"}));
    RawClient c(p.number());
    for (int i = 0; i < 4; ++i)
        c.send(kFirstBlock);
    c.send(kList);
    EXPECT_EQ(command(c.read()), 2);
    EXPECT_EQ(command(c.read()), 2);
    EXPECT_EQ(command(c.read()), 3);
}

TEST(LoggerPort, StatusFaultAnswersWithOnlyThatStatusFromTheChosenRequestOn)
{
    Port p(faults({"logger-status-block=7@1", "logger-status-restart=20"}));
    RawClient c(p.number());
    for (int i = 0; i < 3; ++i)
        c.send(kFirstBlock);
    const auto ok = c.read();
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[2], 0);
    EXPECT_EQ(c.read(), (std::vector<uint8_t>{0, 2, 7}));
    EXPECT_EQ(c.read(), (std::vector<uint8_t>{0, 2, 7}));
    c.send({0, 4, 1, 0});
    EXPECT_EQ(c.read(), (std::vector<uint8_t>{0, 4, 20}));
}

// Given close-block=1, the second block request closes the connection; the
// fault fires once, so a new connection downloads normally.
TEST(LoggerPort, CloseFaultEndsTheConnectionMidDownloadOnce)
{
    Port p(faults({"logger-close-block=1"}));
    {
        RawClient c(p.number());
        c.send(kFirstBlock);
        ASSERT_EQ(command(c.read()), 2);
        c.send(kFirstBlock);
        EXPECT_FALSE(c.read());
        EXPECT_TRUE(c.closed());
    }
    RawClient again(p.number());
    again.send(kFirstBlock);
    EXPECT_EQ(command(again.read()), 2);
}

TEST(LoggerPort, WrongFirstSendsAReplyToAnotherCommandBeforeTheRightOne)
{
    Port p(faults({"logger-wrong-first=0"}));
    RawClient c(p.number());
    c.send(kFirstBlock);
    EXPECT_EQ(command(c.read()), 3);
    EXPECT_EQ(command(c.read()), 2);
    c.send(kList);
    EXPECT_EQ(command(c.read()), 2);
    EXPECT_EQ(command(c.read()), 3);
}

TEST(LoggerPort, ContentFaultsShortGarbledAndAbsurdCount)
{
    Port p(faults({"logger-short-block=0", "logger-garble-block=1", "logger-absurd-count-list=0"}));
    RawClient c(p.number());

    // Short: the header announces 50 records, the bytes end inside one.
    c.send(kFirstBlock);
    auto m = c.read();
    ASSERT_TRUE(m);
    ByteReader r(m->data(), m->size());
    uint8_t b;
    uint16_t count;
    std::string label;
    r.u8(b), r.u8(b), r.u8(b), r.u8(b);
    r.cstring(label), r.cstring(label), r.cstring(label);
    ASSERT_TRUE(r.u16be(count));
    EXPECT_EQ(count, 50);
    const std::size_t body = r.remaining() - 11;
    EXPECT_LT(body, 50 * kLoggedRecordSize);
    EXPECT_NE(body % kLoggedRecordSize, 0u);

    // Garbled: label flag set, and no NUL ends the label text.
    c.send(kFirstBlock);
    m = c.read();
    ASSERT_TRUE(m && m->size() > 4);
    EXPECT_EQ((*m)[3], 1);
    EXPECT_EQ(std::find(m->begin() + 4, m->end(), 0), m->end());

    // Absurd count: 65535 entries announced, the two real ones follow.
    c.send(kList);
    m = c.read();
    ASSERT_TRUE(m && m->size() > 5);
    EXPECT_EQ((*m)[3], 0xFF);
    EXPECT_EQ((*m)[4], 0xFF);
    EXPECT_EQ(m->size(), kListReplySize);

    // The faults fired once (short, garble): the next block is whole.
    c.send(kFirstBlock);
    m = c.read();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), kBlockReplyFixed + 4 + 50 * kLoggedRecordSize);
}

// With a virtual clock the pauses between the pieces are observable: the
// rest of the reply comes only when the clock moves on.
TEST(LoggerPort, SplitFaultWritesAReplyInPiecesWithPauses)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Manual);
    Port p(faults({"logger-split=1000"}));
    RawClient c(p.number());
    c.send(kList);
    // Pieces: 3 bytes of the prefix, then half of what is left, then the rest.
    const std::size_t frame = 4 + kListReplySize;
    for (std::size_t expected : {std::size_t{3}, 3 + (frame - 3) / 2}) {
        ASSERT_TRUE(platform::VirtualClock::awaitTimedWaiters(1));
        ASSERT_TRUE(c.readSome(platform::kInfinite));
        EXPECT_EQ(c.buffered(), expected);
        EXPECT_FALSE(c.readSome(0));
        platform::VirtualClock::advance(1000);
    }
    const auto m = c.read(platform::kInfinite);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), kListReplySize);
}
