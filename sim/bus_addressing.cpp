/*
 * Drives the system addressing node through three phases. due() emits, in turn, identify telegrams
 * to unaddressed nodes, then assignment telegrams carrying the identity, the learned serial and
 * the address, and then periodic life checks. Each kind repeats on its own interval, measured from
 * the last telegram sent. onTelegram moves the node forward on a well-formed identity reply or an
 * empty address-taken reply sent to this node, and raises a flag that takeJustAddressed hands out
 * once.
 */
#include "sim/bus_addressing.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace {
// The identity every tool node announces (bytes 00 01 00 01).
constexpr uint32_t kToolIdentity = 0x00010001;
constexpr uint8_t kIdentify = CommandClass::Addressing;
constexpr uint8_t kAssign = CommandClass::Addressing | 0x01;
constexpr uint8_t kIdentity = CommandClass::AddressingReply;
constexpr uint8_t kAddressTaken = CommandClass::AddressingReply | 0x01;
} // namespace

Telegram AddressingNode::make(uint16_t destination, uint8_t command, std::vector<uint8_t> rest) const
{
    Telegram t;
    t.destination = destination;
    t.source = own_;
    t.command = command;
    t.data = std::move(rest);
    return t;
}

std::vector<Telegram> AddressingNode::due(uint32_t now)
{
    std::vector<Telegram> out;
    // Unsigned subtraction keeps the interval right across a wrap of now. For example, lastSent_ =
    // 0xFFFFFF00 and now = 0x100 give 0x200.
    const uint32_t since = now - lastSent_;
    switch (phase_) {
    case Phase::Identifying:
        // The first identify goes out at once, whatever now is, because sentOnce_ starts false.
        if (!sentOnce_ || since >= timing_.identifyRepeatMs)
            out.push_back(make(BusAddress::Unaddressed, kIdentify, {}));
        break;
    case Phase::Assigning:
        if (since >= timing_.assignRepeatMs) {
            std::vector<uint8_t> data;
            ByteWriter w(data);
            w.u32be(kToolIdentity);
            w.u32be(serial_);
            w.u16be(assign_);
            out.push_back(make(BusAddress::Unaddressed, kAssign, std::move(data)));
        }
        break;
    case Phase::Addressed:
        // A lifeCheckMs of 0 turns life checks off altogether.
        if (timing_.lifeCheckMs != 0 && since >= timing_.lifeCheckMs)
            out.push_back(make(assign_, CommandClass::LifeCheck, {0x01}));
        break;
    }
    // Only a telegram actually emitted restarts the interval.
    if (!out.empty()) {
        sentOnce_ = true;
        lastSent_ = now;
    }
    return out;
}

bool AddressingNode::onTelegram(const Telegram& t, uint32_t now)
{
    if (t.destination != own_)
        return false;
    ByteReader in(t.data.data(), t.data.size());
    if (t.command == kIdentity && phase_ == Phase::Identifying) {
        uint32_t identity = 0, serial = 0;
        // Only exactly eight bytes carrying the tool identity are accepted. Anything else is still
        // claimed as handled, but the node stays in Identifying.
        if (!in.u32be(identity) || !in.u32be(serial) || in.remaining() != 0 || identity != kToolIdentity)
            return true; // not a node we can address; keep asking
        serial_ = serial;
        phase_ = Phase::Assigning;
        // Backdating by one interval makes since equal assignRepeatMs at the next due(now), so the
        // assignment goes out without waiting.
        lastSent_ = now - timing_.assignRepeatMs; // assign on the next chance
        return true;
    }
    // Only an empty reply during Assigning completes addressing; the raised flag lets the owner
    // react once.
    if (t.command == kAddressTaken && phase_ == Phase::Assigning && t.data.empty()) {
        phase_ = Phase::Addressed;
        justAddressed_ = true;
        lastSent_ = now;
        return true;
    }
    // Life-check answers are taken and not looked at: nothing here depends on them.
    return t.commandClass() == CommandClass::AddressingReply
        || t.commandClass() == CommandClass::LifeCheckReply;
}

bool AddressingNode::takeJustAddressed()
{
    // Reading clears the flag, so each addressing is reported only once.
    const bool v = justAddressed_;
    justAddressed_ = false;
    return v;
}

} // namespace orb::sim
