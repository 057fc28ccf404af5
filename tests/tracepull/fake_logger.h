// Test doubles for the logger protocol: a scripted message port, a sink that
// records messages, and builders for the system's reply bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "platform/message_sink.h"
#include "platform/event.h"
#include "tracepull/message_port.h"
#include "tracepull/texts.h"

namespace orb::test {

using Bytes = std::vector<uint8_t>;

// A scripted message port: each send records the bytes and runs the responder at once, so any
// replies it queues are already in the inbox before the caller starts waiting.
class FakePort : public MessagePort {
public:
    // Called for each request; may queue replies or mark the port failed.
    std::function<void(const Bytes& request, FakePort& port)> responder;
    // Every request in send order, including one sent after the port was marked failed, since the
    // bytes are stored before the failure is checked.
    std::vector<Bytes> sent;
    std::deque<Bytes> inbox;
    // Set only by tests or responders; it makes send report failure and makes waitForMessage
    // return at once, yet replies already queued can still be received.
    bool failed = false;

    bool send(const uint8_t* bytes, uint16_t length) override
    {
        sent.emplace_back(bytes, bytes + length);
        if (responder)
            responder(sent.back(), *this);
        // Checked after the responder runs, so a responder that sets failed makes this very send
        // return false.
        return !failed;
    }
    bool receive(uint8_t* buffer, uint32_t& length) override
    {
        if (inbox.empty())
            return false;
        const Bytes& m = inbox.front();
        // A queued message longer than kMaxPortMessage is cut to that length, so the caller's
        // buffer must hold kMaxPortMessage bytes.
        length = static_cast<uint32_t>(std::min<std::size_t>(m.size(), kMaxPortMessage));
        std::memcpy(buffer, m.data(), length);
        inbox.pop_front();
        return true;
    }
    // With an empty inbox and no failure, this waits the full timeout on an event that no code
    // here sets, which moves a virtual clock by exactly timeoutMs.
    bool waitForMessage(uint32_t timeoutMs) override
    {
        if (!inbox.empty() || failed)
            return true;
        platform::ManualResetEvent never; // nothing arrives unless a responder queued it
        return never.wait(timeoutMs);
    }
    bool hasFailed() const override { return failed; }
};

struct Message {
    MessageIcon icon;
    std::string caption;
    std::string text;
};

// Captions and texts are stored as UTF-8 so tests can compare them with plain string literals.
class RecordingSink : public MessageSink {
public:
    std::vector<Message> messages;
    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        messages.push_back({icon, utf16ToUtf8(caption), utf16ToUtf8(text)});
    }
};

// Big-endian writers: putU16 of 0x0506 appends 05 06, and putU32 of 0x01020304 appends 01 02 03
// 04.
inline void putU16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
inline void putU32(Bytes& b, uint32_t v) { putU16(b, uint16_t(v >> 16)); putU16(b, uint16_t(v)); }
inline void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); b.push_back(0); }
// The float's bit pattern is copied unchanged and written big-endian like any 32-bit value.
inline void putFloat(Bytes& b, float f) { uint32_t u; std::memcpy(&u, &f, 4); putU32(b, u); }

struct ListEntry {
    uint8_t number;
    uint32_t count;
    std::string model, serial, name;
};

// Reply layout: 00 03, status, a 16-bit entry count, then for each entry its number, a 32-bit
// count and three zero-terminated texts; announced >= 0 replaces the real count, so a reply can
// claim, say, 65535 entries while holding two.
inline Bytes listReply(const std::vector<ListEntry>& entries, uint8_t status = 0, int announced = -1)
{
    Bytes b{0x00, 0x03, status};
    putU16(b, uint16_t(announced < 0 ? entries.size() : announced));
    for (const auto& e : entries) {
        b.push_back(e.number);
        putU32(b, e.count);
        putText(b, e.model);
        putText(b, e.serial);
        putText(b, e.name);
    }
    return b;
}

struct Rec {
    uint8_t states;
    uint32_t minutes;
    float v1, v2;
};

struct Block {
    std::vector<Rec> records;
    bool last = false;
    const char* labels[3] = {nullptr, nullptr, nullptr}; // all set: label flag 1
    uint32_t resumePosition = 0;
    uint16_t resumeValue = 0;
    uint32_t storedValue = 0;
    int announced = -1; // record count in the header; -1: records.size()
    uint8_t status = 0;
};

inline Bytes blockReply(const Block& blk)
{
    Bytes b{0x00, 0x02, blk.status};
    // Only labels[0] decides the label flag; when it is set, all three labels are written as
    // zero-terminated texts.
    const bool labels = blk.labels[0] != nullptr;
    b.push_back(labels ? 1 : 0);
    if (labels)
        for (const char* l : blk.labels)
            putText(b, l);
    putU16(b, uint16_t(blk.announced < 0 ? blk.records.size() : blk.announced));
    putU32(b, blk.storedValue);
    putU32(b, blk.resumePosition);
    putU16(b, blk.resumeValue);
    b.push_back(blk.last ? 1 : 0);
    for (const Rec& r : blk.records) {
        b.push_back(r.states);
        // Minutes go out as three big-endian bytes: 1440 becomes 00 05 A0, and bits above 24 are
        // dropped.
        b.push_back(uint8_t(r.minutes >> 16));
        b.push_back(uint8_t(r.minutes >> 8));
        b.push_back(uint8_t(r.minutes));
        putFloat(b, r.v1);
        putFloat(b, r.v2);
    }
    return b;
}

} // namespace orb::test
