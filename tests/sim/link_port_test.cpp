// The link port spoken to with raw link frames, as the configuration tool's
// node would: addressing, the language report, request/answer transfers,
// busy polls, error answers and the link-level faults.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "sim/bus_telegram.h"
#include "sim/link_frame.h"
#include "sim/link_port.h"
#include "sim/system_record.h"
#include "sim/system_scenario.h"
#include "sim/system_services.h"

namespace orb::sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kSystem = 1;
constexpr uint16_t kTool = 100;
constexpr uint32_t kSerial = 99012345;
constexpr int kRealLimitMs = 5000;

bool pollIn(platform::SocketHandle s, int ms)
{
    pollfd p{s, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// The tool's end of the connection, speaking raw link frames. Waits are in
// real time, so it works beside a manual virtual clock.
class RawTool {
public:
    ~RawTool() { platform::socketClose(s_); }
    bool connect(uint16_t port)
    {
        s_ = platform::tcpConnect("127.0.0.1", port);
        return s_ != platform::kNoSocket;
    }
    void sendRaw(const Bytes& bytes) { ASSERT_EQ(platform::socketSend(s_, bytes.data(), bytes.size()), long(bytes.size())); }
    void sendMessage(const Bytes& payload)
    {
        Bytes m{static_cast<uint8_t>(payload.size())};
        m.insert(m.end(), payload.begin(), payload.end());
        sendRaw(m);
    }
    // Next whole message, or nothing on close or after the limit.
    std::optional<Bytes> receive()
    {
        for (;;) {
            if (!pending_.empty() && pending_.size() >= 1u + pending_[0]) {
                Bytes m(pending_.begin() + 1, pending_.begin() + 1 + pending_[0]);
                pending_.erase(pending_.begin(), pending_.begin() + 1 + pending_[0]);
                return m;
            }
            if (!pollIn(s_, kRealLimitMs))
                return std::nullopt;
            uint8_t chunk[512];
            const long n = platform::socketRecv(s_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            pending_.insert(pending_.end(), chunk, chunk + n);
        }
    }
    bool closedByPeer()
    {
        uint8_t b;
        return pollIn(s_, kRealLimitMs) && platform::socketRecv(s_, &b, 1) == 0;
    }
    LinkFrame frame(uint8_t command, Bytes data) { return LinkFrame{command, ++seq_, std::move(data)}; }
    // One request and the data of its reply, which must repeat command and sequence.
    Bytes exchange(uint8_t command, Bytes data = {})
    {
        const LinkFrame f = frame(command, std::move(data));
        sendMessage(f.bytes());
        const auto reply = receive();
        EXPECT_TRUE(reply.has_value());
        if (!reply)
            return {};
        const auto parsed = parseLinkFrame(reply->data(), reply->size());
        EXPECT_TRUE(parsed && parsed->command == f.command && parsed->sequence == f.sequence);
        return parsed ? parsed->data : Bytes{};
    }
    std::optional<Telegram> read()
    {
        const Bytes d = exchange(LinkCommand::Read, {148});
        if (d.empty())
            return std::nullopt;
        return parseTelegram(d.data(), d.size());
    }
    int8_t write(const Telegram& t)
    {
        const Bytes d = exchange(LinkCommand::Write, t.bytes());
        EXPECT_EQ(d.size(), 1u);
        return d.empty() ? int8_t(-1) : static_cast<int8_t>(d[0]);
    }
    void control(uint16_t own, uint16_t group)
    {
        exchange(LinkCommand::Control, {uint8_t(own >> 8), uint8_t(own), uint8_t(group >> 8), uint8_t(group)});
    }

    // Open, be identified and addressed, and take the language report.
    // Returns the report's record.
    SimRecord joinBus()
    {
        EXPECT_EQ(exchange(LinkCommand::Open), Bytes{1});
        control(0, BusAddress::Addressed);
        auto identify = read();
        EXPECT_TRUE(identify);
        if (!identify)
            return {};
        EXPECT_EQ(identify->destination, BusAddress::Unaddressed);
        EXPECT_EQ(identify->source, kSystem);
        EXPECT_EQ(identify->command, 0x80);
        EXPECT_TRUE(identify->data.empty());
        write(Telegram{kSystem, 0, 0xA0, {0, 1, 0, 1, uint8_t(kSerial >> 24), uint8_t(kSerial >> 16),
                                          uint8_t(kSerial >> 8), uint8_t(kSerial)}});
        auto assign = read();
        EXPECT_TRUE(assign);
        if (!assign)
            return {};
        EXPECT_EQ(assign->destination, BusAddress::Unaddressed);
        EXPECT_EQ(assign->command, 0x81);
        EXPECT_EQ(assign->data, (Bytes{0, 1, 0, 1, uint8_t(kSerial >> 24), uint8_t(kSerial >> 16),
                                       uint8_t(kSerial >> 8), uint8_t(kSerial), 0, kTool}));
        control(kTool, BusAddress::Addressed);
        write(Telegram{kSystem, kTool, 0xA1, {}});
        auto report = read();
        EXPECT_TRUE(report);
        if (!report)
            return {};
        const auto h = parseTransfer(*report);
        EXPECT_TRUE(h);
        EXPECT_EQ(report->destination, kTool);
        EXPECT_EQ(report->source, kSystem);
        EXPECT_EQ(h->commandClass, CommandClass::TransferConfirmed);
        EXPECT_EQ(h->flags, TransferFlag::Last | TransferFlag::Answer);
        EXPECT_EQ(h->service, 6);
        EXPECT_EQ(h->transferNumber, 0);
        EXPECT_EQ(h->segment, 1);
        SimRecord record;
        EXPECT_GE(h->payload.size(), 2u);
        EXPECT_EQ(size_t(h->payload[0] << 8 | h->payload[1]), h->payload.size() - 2);
        EXPECT_TRUE(decodeRecord(h->payload.data() + 2, h->payload.size() - 2, record));
        // The tool's node answers every confirmed report with -8.
        TransferHeader answer{CommandClass::TransferAnswer,
                              TransferFlag::Last | TransferFlag::Answer | TransferFlag::Error | TransferFlag::End,
                              6, 1, 1, {0xFF, 0xF8}};
        write(buildTransfer(kSystem, kTool, answer));
        return record;
    }

    // A requester's transfer telegram from the tool's node.
    Telegram transfer(uint16_t object, uint8_t cls, uint8_t flags, uint16_t service, uint16_t tn,
                      uint8_t segment, Bytes payload = {})
    {
        return buildTransfer(object, kTool, TransferHeader{cls, flags, service, tn, segment, std::move(payload)});
    }
    // The write frame, not yet sent, of a confirmed request to the system
    // whose record fits its first and only segment.
    LinkFrame oneSegmentRequest(uint16_t service, const SimRecord& r)
    {
        Bytes encoded;
        EXPECT_TRUE(encodeRecord(r, encoded));
        Bytes payload{uint8_t(encoded.size() >> 8), uint8_t(encoded.size())};
        payload.insert(payload.end(), encoded.begin(), encoded.end());
        const uint8_t flags = TransferFlag::Last | TransferFlag::Answer;
        return frame(LinkCommand::Write,
                     transfer(kSystem, CommandClass::TransferConfirmed, flags, service, 0, 1, payload).bytes());
    }
    // Writes a telegram and reads the answer that the system queued for it.
    std::optional<TransferHeader> ask(const Telegram& t)
    {
        write(t);
        auto answer = read();
        if (!answer)
            return std::nullopt;
        EXPECT_EQ(answer->destination, kTool);
        EXPECT_EQ(answer->source, t.destination);
        return parseTransfer(*answer);
    }

    struct Outcome {
        int code = 0; // 0 or the error answered
        SimRecord record;
        int busyReplies = 0;
        int requestSegments = 0;
        int answerSegments = 0;
    };
    // A whole confirmed request as the tool's requesting side makes it.
    Outcome request(uint16_t object, uint16_t service, const SimRecord& r)
    {
        Outcome out;
        Bytes encoded;
        EXPECT_TRUE(encodeRecord(r, encoded));
        Bytes transferred;
        if (!encoded.empty()) {
            transferred = {uint8_t(encoded.size() >> 8), uint8_t(encoded.size())};
            transferred.insert(transferred.end(), encoded.begin(), encoded.end());
        }
        const size_t lastSegment = transferred.size() / 128 + 1;
        uint16_t tn = 0;
        std::optional<TransferHeader> a;
        for (size_t k = 1; k <= lastSegment; ++k) {
            const size_t start = (k - 1) * 128;
            const size_t n = k == lastSegment ? transferred.size() % 128 : 128;
            Bytes part(transferred.begin() + long(start), transferred.begin() + long(start + n));
            const uint8_t flags = k == lastSegment ? TransferFlag::Last | TransferFlag::Answer : 0;
            a = ask(transfer(object, CommandClass::TransferConfirmed, flags, service, tn, uint8_t(k), part));
            ++out.requestSegments;
            if (!a)
                return out.code = -7, out;
            if (a->has(TransferFlag::Error))
                return out.code = int16_t(a->payload.at(0) << 8 | a->payload.at(1)), out;
            // Acknowledgements repeat the segment; the answer starts at 1.
            EXPECT_EQ(a->segment, k < lastSegment ? k : 1);
            tn = a->transferNumber;
            if (k < lastSegment) {
                EXPECT_EQ(a->flags, 0);
            }
        }
        Bytes answer;
        size_t total = 0;
        uint8_t segment = 1;
        for (;;) {
            if (!a->has(TransferFlag::Answer)) {
                ++out.busyReplies;
                EXPECT_TRUE(a->payload.empty());
            } else {
                ++out.answerSegments;
                if (segment == 1 && a->payload.size() >= 2) {
                    total = size_t(a->payload[0] << 8 | a->payload[1]);
                    answer.assign(a->payload.begin() + 2, a->payload.end());
                } else {
                    answer.insert(answer.end(), a->payload.begin(), a->payload.end());
                }
                if (a->has(TransferFlag::Last)) {
                    EXPECT_TRUE(a->has(TransferFlag::End));
                    break;
                }
                EXPECT_EQ(a->payload.size(), 128u);
                ++segment;
            }
            if (out.busyReplies > 150)
                return out.code = -3, out;
            a = ask(transfer(object, CommandClass::TransferConfirmed, TransferFlag::Answer, service, tn, segment));
            if (!a)
                return out.code = -7, out;
            if (a->has(TransferFlag::Error))
                return out.code = int16_t(a->payload.at(0) << 8 | a->payload.at(1)), out;
        }
        EXPECT_EQ(answer.size(), total);
        EXPECT_TRUE(decodeRecord(answer.data(), answer.size(), out.record));
        return out;
    }

private:
    platform::SocketHandle s_ = platform::kNoSocket;
    Bytes pending_;
    uint8_t seq_ = 0;
};

SimRecord ints(std::vector<int32_t> v)
{
    SimRecord r;
    r.integers = std::move(v);
    return r;
}

std::vector<SimRecord> defaultConfiguration()
{
    SystemScenario s;
    std::string error;
    EXPECT_TRUE(parseSystemScenario(defaultSystemScenario(), s, error)) << error;
    return configurationRecords(s);
}

class LinkPortTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> faults = {}, std::string journal = "")
    {
        ASSERT_TRUE(port.start(0, defaultSystemScenario(), faults, journal));
        ASSERT_NE(port.port(), 0);
        ASSERT_TRUE(tool.connect(port.port()));
    }
    LinkPort port;
    RawTool tool;
};

TEST_F(LinkPortTest, AddressesTheToolNodeAndReportsTheLanguage)
{
    start();
    EXPECT_EQ(tool.joinBus().integers, (std::vector<int32_t>{0, 0}));
    // The -8 ends the report; nothing else is queued.
    EXPECT_FALSE(tool.read());
}

TEST_F(LinkPortTest, LifeCheckAndIdentifyRepeatFollowTheClock)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Manual);
    start();
    EXPECT_EQ(tool.exchange(LinkCommand::Open), Bytes{1});
    tool.control(0, BusAddress::Addressed);
    ASSERT_TRUE(tool.read());       // first identify
    EXPECT_FALSE(tool.read());      // not repeated before a second has passed
    platform::VirtualClock::advance(1000);
    auto again = tool.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->command, 0x80);

    tool.write(Telegram{kSystem, 0, 0xA0, {0, 1, 0, 1, 0, 0, 0, 7}});
    ASSERT_TRUE(tool.read()); // assign
    tool.control(kTool, BusAddress::Addressed);
    tool.write(Telegram{kSystem, kTool, 0xA1, {}});
    ASSERT_TRUE(tool.read()); // language report
    platform::VirtualClock::advance(10000);
    auto check = tool.read();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->destination, kTool);
    EXPECT_EQ(check->command, 0xC0);
    EXPECT_EQ(check->data, Bytes{1});
}

TEST_F(LinkPortTest, FramesItCannotUseGetNoReplyAndDoNotHurt)
{
    start();
    // Given garbage: a short frame, a length byte that lies, an unknown
    // command, an empty write, a read of 0 bytes, an empty message.
    tool.sendMessage({0x02});
    tool.sendMessage({0x02, 0x01, 0x05, 0xAA});
    tool.sendMessage({0x09, 0x01, 0x00});
    tool.sendMessage({0x02, 0x01, 0x00});
    tool.sendMessage({0x03, 0x01, 0x01, 0x00});
    tool.sendRaw({0x00});
    // Before open a write is refused and a read brings nothing.
    EXPECT_EQ(tool.write(Telegram{kSystem, 0, 0xA0, {}}), -1);
    EXPECT_FALSE(tool.read());
    // Then the line works as usual: the first reply is the next request's.
    tool.joinBus();
    EXPECT_EQ(tool.request(kSystem, Service::ComponentList, {}).code, 0);
}

TEST_F(LinkPortTest, ReadsTheWholeConfigurationByCursor)
{
    start();
    tool.joinBus();
    const std::vector<SimRecord> expected = defaultConfiguration();
    std::vector<SimRecord> got;
    SimRecord cursor = ints({0, 0});
    bool multiSegment = false;
    for (int guard = 0; guard < 50; ++guard) {
        const auto out = tool.request(kSystem, Service::ReadConfiguration, cursor);
        ASSERT_EQ(out.code, 0);
        ASSERT_GE(out.record.integers.size(), 2u);
        multiSegment = multiSegment || out.answerSegments > 1;
        cursor.integers = {out.record.integers[0], out.record.integers[1]};
        if (out.record.integers[0] <= 0)
            break;
        got.push_back(out.record);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(multiSegment); // the output records need more than one segment
}

TEST_F(LinkPortTest, BusyRepliesForTheConfiguredPollsThenTheAnswer)
{
    start({"busy=3"});
    tool.joinBus();
    const auto out = tool.request(kSystem, Service::ComponentList, {});
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.busyReplies, 3);
    EXPECT_FALSE(out.record.integers.empty());
}

TEST_F(LinkPortTest, WriteIsAcknowledgedPerSegmentAndJournalled)
{
    const std::string journal = ::testing::TempDir() + "link_port_journal.txt";
    start({}, journal);
    tool.joinBus();
    // The first output module's record, the longest of the configuration.
    const SimRecord output = defaultConfiguration().at(7);
    Bytes encoded;
    ASSERT_TRUE(encodeRecord(output, encoded));
    ASSERT_GT(encoded.size(), 126u);

    const auto out = tool.request(kSystem, Service::WriteConfiguration, output);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.requestSegments, int(encoded.size() + 2) / 128 + 1);
    EXPECT_TRUE(out.record.empty());

    // The end mark goes unconfirmed: taken without any answer.
    Bytes endMark;
    ASSERT_TRUE(encodeRecord(ints({0, 0}), endMark));
    Bytes payload{0, uint8_t(endMark.size())};
    payload.insert(payload.end(), endMark.begin(), endMark.end());
    tool.write(tool.transfer(kSystem, CommandClass::TransferUnconfirmed,
                             TransferFlag::Last | TransferFlag::Unconfirmed, Service::WriteConfiguration, 0, 1,
                             payload));
    EXPECT_FALSE(tool.read());

    std::ifstream in(journal);
    std::string line1, line2, line3;
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(line1, hexText(encoded));
    EXPECT_EQ(line2, kJournalEndMark);
    EXPECT_FALSE(std::getline(in, line3));
    std::remove(journal.c_str());
}

TEST_F(LinkPortTest, ErrorAnswersCarryTheCodeWithErrorAndEndBits)
{
    start({"status=302:-12"});
    tool.joinBus();
    // A segment 2 that belongs to no transfer: FF FF.
    auto a = tool.ask(tool.transfer(kSystem, CommandClass::TransferConfirmed, 0, 302, 7, 2, Bytes(128, 0)));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->flags, TransferFlag::Error | TransferFlag::End);
    EXPECT_EQ(a->payload, (Bytes{0xFF, 0xFF}));
    // The same unconfirmed gets no answer at all.
    tool.write(tool.transfer(kSystem, CommandClass::TransferUnconfirmed, TransferFlag::Unconfirmed, 302, 0, 2,
                             Bytes(128, 0)));
    EXPECT_FALSE(tool.read());
    // A request whose record does not decode: FF FC.
    a = tool.ask(tool.transfer(kSystem, CommandClass::TransferConfirmed, TransferFlag::Last | TransferFlag::Answer,
                               280, 0, 1, {0, 3, 0x02, 0x00, 0x01}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->payload, (Bytes{0xFF, 0xFC}));
    // A service the scenario makes fail.
    const auto out = tool.request(kSystem, Service::ReadConfiguration, ints({0, 0}));
    EXPECT_EQ(out.code, -12);
    // A request to an address where no node is gets nothing.
    tool.write(tool.transfer(77, CommandClass::TransferConfirmed, TransferFlag::Last | TransferFlag::Answer, 280, 0, 1));
    EXPECT_FALSE(tool.read());
}

TEST_F(LinkPortTest, FourthTransferFindsNoSlotUntilTheOthersTimeOut)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Manual);
    start();
    tool.joinBus();
    // Given three transfers left after their first segment.
    for (int i = 0; i < 3; ++i) {
        auto a = tool.ask(tool.transfer(kSystem, CommandClass::TransferConfirmed, 0, 303, 0, 1, Bytes(128, 0x10)));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->flags, 0);
        EXPECT_EQ(a->transferNumber, i + 1);
    }
    auto refused = tool.ask(tool.transfer(kSystem, CommandClass::TransferConfirmed,
                                          TransferFlag::Last | TransferFlag::Answer, 280, 0, 1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->payload, (Bytes{0xFF, 0xFD}));
    EXPECT_EQ(refused->transferNumber, 0);
    // 90 s after their last telegram the slots are free again.
    platform::VirtualClock::advance(90000);
    auto check = tool.read(); // the life check that fell due meanwhile
    ASSERT_TRUE(check);
    EXPECT_EQ(check->command, 0xC0);
    tool.write(Telegram{kSystem, kTool, 0xE0, {0, 1, 0, 1, 0, 1, 0, 1}});
    EXPECT_EQ(tool.request(kSystem, Service::ComponentList, {}).code, 0);
}

TEST_F(LinkPortTest, RepeatedFrameGetsTheDroppedReplyAndActsOnce)
{
    start({"drop-reply=10"});
    tool.joinBus(); // 9 frames
    // Frame 10: the first segment of a request; its reply is lost.
    const LinkFrame write = tool.oneSegmentRequest(302, ints({0, 0}));
    tool.sendMessage(write.bytes());
    // The second attempt repeats the frame and gets the reply.
    tool.sendMessage(write.bytes());
    auto reply = tool.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], write.sequence);
    // Exactly one answer was queued: the request was served once.
    auto answer = tool.read();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(parseTransfer(*answer)->has(TransferFlag::Answer));
    EXPECT_FALSE(tool.read());
}

TEST_F(LinkPortTest, WrongRepliesComeFirstThenTheRightOne)
{
    start({"wrong-reply=1"});
    const LinkFrame open = tool.frame(LinkCommand::Open, {});
    tool.sendMessage(open.bytes());
    std::vector<Bytes> replies;
    for (int i = 0; i < 3; ++i) {
        auto r = tool.receive();
        ASSERT_TRUE(r);
        replies.push_back(*r);
    }
    EXPECT_EQ(replies[0][0], open.command);
    EXPECT_NE(replies[0][1], open.sequence);
    EXPECT_NE(replies[1][0], open.command);
    EXPECT_EQ(replies[1][1], open.sequence);
    EXPECT_EQ(replies[2], (Bytes{open.command, open.sequence, 1, 1}));
}

TEST_F(LinkPortTest, SilentServiceIsNeverAnsweredAndCloseEndsTheConnection)
{
    start({"silent=280", "close=302:2"});
    tool.joinBus();
    tool.write(tool.transfer(kSystem, CommandClass::TransferConfirmed, TransferFlag::Last | TransferFlag::Answer,
                             280, 0, 1));
    EXPECT_FALSE(tool.read());
    // Only the first 280 was silent.
    EXPECT_EQ(tool.request(kSystem, Service::ComponentList, {}).code, 0);
    EXPECT_EQ(tool.request(kSystem, Service::ReadConfiguration, ints({0, 0})).code, 0);
    // The second 302 closes the connection instead of a reply.
    tool.sendMessage(tool.oneSegmentRequest(302, ints({1, 0})).bytes());
    EXPECT_TRUE(tool.closedByPeer());
    // The port itself goes on serving new connections.
    RawTool next;
    ASSERT_TRUE(next.connect(port.port()));
    EXPECT_EQ(next.exchange(LinkCommand::Open), Bytes{1});
}

TEST(LinkPortStart, RefusesBadScenariosAndUnknownFaults)
{
    LinkPort port;
    EXPECT_FALSE(port.start(0, nlohmann::json::object(), {}, ""));
    EXPECT_FALSE(port.start(0, defaultSystemScenario(), {"no-such-fault"}, ""));
    EXPECT_FALSE(port.start(0, defaultSystemScenario(), {"busy=x"}, ""));
    EXPECT_TRUE(port.start(0, defaultSystemScenario(), {"busy=2", "status=312", "refuse303=1"}, ""));
    port.stop();
}

} // namespace
} // namespace orb::sim
