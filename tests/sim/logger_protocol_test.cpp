// The logger's request handling: list, block walk with resume, restart and
// the refusal of malformed requests, on a small model without sockets.
#include <bit>
#include <gtest/gtest.h>
#include "sim/logger_protocol.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

using namespace orb::sim;
using orb::ByteReader;
using orb::ByteWriter;

namespace {

// Builds a sensor whose records come from a rule rather than a list: minute 1000 rising by 5,
// value1 2.5 rising by 0.5. Label 1 holds the 8-bit degree sign and label 2 is empty, so the reply
// carries an empty C string. The state rule makes record 3 an overflow, which the block walk
// checks.
LoggedSensor generatedSensor(uint8_t number, uint32_t count)
{
    LoggedSensor s;
    s.number = number;
    s.model = "TH-200";
    s.serial = "A1";
    s.name = "Store";
    s.hasLabels = true;
    s.labels[0] = "one";
    s.labels[1] = "\xB0" "C";
    s.labels[2] = "";
    s.generated = true;
    s.rule.start = 1000;
    s.rule.interval = 5;
    s.rule.count = count;
    s.rule.value1.base = 2.5;
    s.rule.value1.step = 0.5;
    s.rule.value2.base = -1;
    s.rule.states1.push_back(StateRule{7, 3, 1, ValueState::Overflow});
    return s;
}

// Blocks hold at most 50 records, positions start at 4096 and step 12 per record, and 0x1234 is
// the resume value. Sensor 4 has no records, and the gaps in 0, 4, 7 let 9 be an unknown sensor.
LoggerModel smallModel()
{
    LoggerModel m;
    m.block = BlockSettings{50, 4096, 12, 0x1234};
    m.sensors.push_back(generatedSensor(0, 123));
    m.sensors.push_back(generatedSensor(4, 0));
    m.sensors.push_back(generatedSensor(7, 100));
    return m;
}

// An 11-byte request: lead 0, command, sensor, wanted count, position and resume value, all
// big-endian. Position 0 with value 0 starts at the first record.
std::vector<uint8_t> blockRequest(uint8_t sensor, uint16_t wanted, uint32_t position, uint16_t value)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.u8(0);
    w.u8(LoggerCommand::Block);
    w.u8(sensor);
    w.u16be(wanted);
    w.u32be(position);
    w.u16be(value);
    return out;
}

// Status starts at 0xFF, so a reply too short to hold one is never taken as Ok; ok is set only by
// a complete, exact parse.
struct Block {
    uint8_t status = 0xFF;
    bool labels = false;
    std::string label[3];
    uint16_t count = 0;
    uint32_t stored = 0;
    uint32_t position = 0;
    uint16_t value = 0;
    uint8_t last = 0;
    std::vector<LoggedRecord> records;
    bool ok = false;
};

// Reply layout: lead, command and status, then nothing more unless the status is 0. Next come a
// label flag, three C strings only when it is set, the record count, the stored total, the next
// position, the resume value, a last flag and count 12-byte records.
Block parseBlock(const std::vector<uint8_t>& reply)
{
    Block b;
    ByteReader r(reply.data(), reply.size());
    uint8_t lead = 1, command = 0, flag = 0;
    r.u8(lead);
    r.u8(command);
    r.u8(b.status);
    if (b.status != 0)
        return b;
    r.u8(flag);
    b.labels = flag != 0;
    if (b.labels)
        for (auto& l : b.label)
            r.cstring(l);
    r.u16be(b.count);
    r.u32be(b.stored);
    r.u32be(b.position);
    r.u16be(b.value);
    r.u8(b.last);
    for (uint16_t i = 0; i < b.count; ++i) {
        uint8_t states = 0, t0 = 0;
        uint16_t t1 = 0;
        uint32_t v1 = 0, v2 = 0;
        r.u8(states);
        r.u8(t0);
        r.u16be(t1);
        r.u32be(v1);
        r.u32be(v2);
        // The minutes span 24 bits, one high byte then 16 bits, so 1440 arrives as 0x00 then
        // 0x05A0. State 1 is the low nibble and state 2 the high one.
        b.records.push_back(LoggedRecord{static_cast<uint32_t>(t0) << 16 | t1, static_cast<uint8_t>(states & 15),
                                         static_cast<uint8_t>(states >> 4), std::bit_cast<float>(v1),
                                         std::bit_cast<float>(v2)});
    }
    // Overrunning the reply or leaving bytes unread fails the parse, so a count that disagrees
    // with the bytes is caught.
    b.ok = r.ok() && r.remaining() == 0 && lead == 0 && command == LoggerCommand::Block;
    return b;
}

} // namespace

TEST(LoggerProtocol, ListCarriesEverySensorInOrderWithItsCount)
{
    LoggerService service(smallModel());
    // A list request is only the lead byte and command 3. The reply is lead, command, status and a
    // 16-bit entry count, then per sensor its number, a 32-bit count and three C strings.
    const uint8_t request[] = {0, 3};
    const auto reply = service.handle(request, sizeof request);
    ByteReader r(reply.data(), reply.size());
    uint8_t lead, command, status;
    uint16_t entries;
    ASSERT_TRUE(r.u8(lead) && r.u8(command) && r.u8(status) && r.u16be(entries));
    EXPECT_EQ(command, LoggerCommand::List);
    EXPECT_EQ(status, LoggerStatus::Ok);
    ASSERT_EQ(entries, 3);
    const uint8_t numbers[] = {0, 4, 7};
    const uint32_t counts[] = {123, 0, 100}; // a sensor without data is listed with 0
    for (int i = 0; i < 3; ++i) {
        uint8_t number;
        uint32_t count;
        std::string model, serial, name;
        ASSERT_TRUE(r.u8(number) && r.u32be(count) && r.cstring(model) && r.cstring(serial) && r.cstring(name));
        EXPECT_EQ(number, numbers[i]);
        EXPECT_EQ(count, counts[i]);
        EXPECT_EQ(model + "|" + serial + "|" + name, "TH-200|A1|Store");
    }
    // Nothing may follow the last entry.
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(LoggerProtocol, RecordHasStateNibblesMinutesAndBigEndianFloats)
{
    std::vector<uint8_t> out;
    appendRecord(out, LoggedRecord{1440, ValueState::Overflow, ValueState::Valid, 12.5f, 3.25f});
    // The first byte packs state 2 (1) above state 1 (3), the next three bytes are the 24-bit
    // minutes, and each value is a 4-byte big-endian float.
    const std::vector<uint8_t> expected{0x13, 0x00, 0x05, 0xA0, 0x41, 0x48, 0x00, 0x00, 0x40, 0x50, 0x00, 0x00};
    EXPECT_EQ(out, expected);
}

// Given a sensor of 123 records, when the client follows the resume position
// and value, then it gets every record once, labels first, last flag at end.
TEST(LoggerProtocol, BlockWalkDeliversEveryRecordOnceAndEndsWithLastFlag)
{
    // Walks sensor 0 with 123 records and sensor 7 with 100.
    for (uint32_t total : {123u, 100u}) {
        LoggerService service(smallModel());
        const uint8_t number = total == 123 ? 0 : 7;
        const LoggedSensor reference = generatedSensor(number, total);
        uint32_t position = 0;
        uint16_t value = 0;
        std::vector<LoggedRecord> all;
        int blocks = 0;
        for (;;) {
            // The second request asks for only 10 to show that a smaller wanted count is honoured;
            // the others ask for the maximum of 50.
            const auto req = blockRequest(number, blocks == 1 ? 10 : 50, position, value);
            const Block b = parseBlock(service.handle(req.data(), req.size()));
            ASSERT_TRUE(b.ok) << "block " << blocks;
            EXPECT_EQ(b.labels, blocks == 0);
            if (b.labels) {
                EXPECT_EQ(b.label[1], "\xB0" "C");
            }
            EXPECT_LE(b.count, blocks == 1 ? 10 : 50);
            EXPECT_EQ(b.stored, total);
            EXPECT_EQ(b.value, 0x1234);
            all.insert(all.end(), b.records.begin(), b.records.end());
            // The next position is the base plus 12 per record delivered, e.g. 4096 + 50 * 12 =
            // 4696 after the first block.
            EXPECT_EQ(b.position, 4096 + all.size() * 12);
            position = b.position;
            value = b.value;
            ++blocks;
            if (b.last)
                break;
            // A block that is not last must carry records, or following its position would loop
            // for ever.
            ASSERT_GT(b.count, 0);
        }
        ASSERT_EQ(all.size(), total);
        // The last flag rides on the block that reaches the end, so no empty closing block is
        // sent.
        EXPECT_EQ(blocks, total == 123 ? 4 : 3); // 50, 10, 50, 13 / 50, 10, 40
        for (uint32_t i = 0; i < total; ++i) {
            // A second sensor built by the same helper gives the expected values.
            const LoggedRecord e = reference.record(i);
            EXPECT_EQ(all[i].minutes, 1000 + 5 * i);
            EXPECT_EQ(all[i].state1, e.state1);
            EXPECT_EQ(all[i].value1, e.value1);
            EXPECT_EQ(all[i].value2, e.value2);
        }
        EXPECT_EQ(all[3].state1, ValueState::Overflow);
    }
}

TEST(LoggerProtocol, BlockNeverExceedsOneMessageEvenWhenMoreIsAsked)
{
    LoggerModel m = smallModel();
    // Allowing 1000 records, labels in every block and 64-byte labels asks for more than one
    // message can hold. The reply must fit kMaxLoggerMessage yet lie within one record of it, so
    // the server fills what fits and stops.
    m.block.maxRecords = 1000;
    m.labelMode = LabelMode::Every;
    m.sensors[0].rule.count = 5000;
    for (auto& l : m.sensors[0].labels)
        l.assign(64, 'x');
    LoggerService service(std::move(m));
    const auto req = blockRequest(0, 1000, 0, 0);
    const auto reply = service.handle(req.data(), req.size());
    EXPECT_LE(reply.size(), kMaxLoggerMessage);
    EXPECT_GE(reply.size(), kMaxLoggerMessage - kLoggedRecordSize);
    EXPECT_TRUE(parseBlock(reply).ok);
}

TEST(LoggerProtocol, MalformedRequestsGetANonzeroStatus)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        uint8_t status;
    };
    // A block request must be exactly 11 bytes and ask for at least one record. A position must be
    // the base plus a whole number of 12-byte strides, not past the stored records: 4096 + 124 *
    // 12 is one beyond 123. A restart is a count byte followed by exactly that many sensor
    // numbers, and a count of 0 is refused.
    const Case cases[] = {
        {"one byte", {0}, LoggerStatus::BadRequest},
        {"lead byte not 0", {1, 3}, LoggerStatus::BadRequest},
        {"unknown command", {0, 9}, LoggerStatus::UnknownCommand},
        {"list too long", {0, 3, 0}, LoggerStatus::BadRequest},
        {"block too short", {0, 2, 0, 0, 50, 0, 0, 0, 0, 0}, LoggerStatus::BadRequest},
        {"block too long", {0, 2, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0}, LoggerStatus::BadRequest},
        {"block of 0 records", blockRequest(0, 0, 0, 0), LoggerStatus::BadRequest},
        {"block of unknown sensor", blockRequest(9, 50, 0, 0), LoggerStatus::UnknownSensor},
        {"resume value not ours", blockRequest(0, 50, 4096 + 120, 0x1235), LoggerStatus::BadResume},
        {"position off the stride", blockRequest(0, 50, 4096 + 121, 0x1234), LoggerStatus::BadResume},
        {"position below the base", blockRequest(0, 50, 12, 0x1234), LoggerStatus::BadResume},
        {"position beyond the data", blockRequest(0, 50, 4096 + 124 * 12, 0x1234), LoggerStatus::BadResume},
        {"restart without count", {0, 4}, LoggerStatus::BadRequest},
        {"restart of none", {0, 4, 0}, LoggerStatus::BadRequest},
        {"restart count too big", {0, 4, 2, 0}, LoggerStatus::BadRequest},
        {"restart count too small", {0, 4, 1, 0, 7}, LoggerStatus::BadRequest},
        {"restart of unknown sensor", {0, 4, 2, 0, 9}, LoggerStatus::UnknownSensor},
    };
    for (const Case& c : cases) {
        // A fresh service per case keeps one case from affecting the next.
        LoggerService service(smallModel());
        const auto reply = service.handle(c.request.data(), c.request.size());
        // Every refusal is three bytes: lead, the echoed command and the status; the one-byte
        // request has no command to echo.
        ASSERT_EQ(reply.size(), 3u) << c.what;
        EXPECT_EQ(reply[2], c.status) << c.what;
        if (c.request.size() >= 2) {
            EXPECT_EQ(reply[1], c.request[1]) << c.what;
        }
        // Nothing was deleted by a refused restart.
        EXPECT_EQ(service.model().sensors[0].count(), 123u) << c.what;
    }
}

// Given a download under way, when sensor 0 is restarted, then its data are
// gone, its old resume point is refused and a fresh download is empty.
TEST(LoggerProtocol, RestartDeletesDataAndInvalidatesResumePoints)
{
    LoggerService service(smallModel());
    auto req = blockRequest(0, 50, 0, 0);
    const Block first = parseBlock(service.handle(req.data(), req.size()));
    ASSERT_TRUE(first.ok);

    // Restart one sensor, number 0; sensor 7 keeps its 100 records.
    const uint8_t restart[] = {0, 4, 1, 0};
    EXPECT_EQ(service.handle(restart, sizeof restart), (std::vector<uint8_t>{0, 4, 0}));
    EXPECT_EQ(service.model().sensors[0].count(), 0u);
    EXPECT_EQ(service.model().sensors[2].count(), 100u);

    // The old position now lies beyond the zero records left, so it is refused as BadResume.
    req = blockRequest(0, 50, first.position, first.value);
    EXPECT_EQ(service.handle(req.data(), req.size())[2], LoggerStatus::BadResume);
    req = blockRequest(0, 50, 0, 0);
    const Block fresh = parseBlock(service.handle(req.data(), req.size()));
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.count, 0);
    EXPECT_EQ(fresh.last, 1);
}

TEST(LoggerProtocol, ProtectedModeRefusesRestartWith20AndKeepsData)
{
    LoggerModel m = smallModel();
    m.protectedMode = true;
    LoggerService service(std::move(m));
    // Restarting sensors 0 and 7 in protected mode gives status 20 and deletes nothing.
    const uint8_t restart[] = {0, 4, 2, 0, 7};
    EXPECT_EQ(service.handle(restart, sizeof restart), (std::vector<uint8_t>{0, 4, 20}));
    EXPECT_EQ(service.model().sensors[0].count(), 123u);
    EXPECT_EQ(service.model().sensors[2].count(), 100u);
}

TEST(LoggerProtocol, LabelModesEveryAndNever)
{
    // Every puts labels in both blocks and Never in neither.
    for (LabelMode mode : {LabelMode::Every, LabelMode::Never}) {
        LoggerModel m = smallModel();
        m.labelMode = mode;
        LoggerService service(std::move(m));
        auto req = blockRequest(0, 50, 0, 0);
        const Block first = parseBlock(service.handle(req.data(), req.size()));
        req = blockRequest(0, 50, first.position, first.value);
        const Block second = parseBlock(service.handle(req.data(), req.size()));
        ASSERT_TRUE(first.ok && second.ok);
        EXPECT_EQ(first.labels, mode == LabelMode::Every);
        EXPECT_EQ(second.labels, mode == LabelMode::Every);
    }
}
