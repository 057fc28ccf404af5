/*
 * Simulates the bus seen by one tool connection. write() routes each parsed telegram from the tool
 * by its command class: transfers to a configured serving node go to the serving side, transfer
 * answers go to the language report's sender, and everything else goes to the addressing node.
 * tick() expires pending exchanges, queues the addressing node's due telegrams, and starts the
 * language report right after the tool is addressed. read() drains the outgoing queue, dropping
 * whatever the tool's filter or buffer size would not take.
 */
#include "sim/bus_line.h"

namespace orb::sim {

BusLine::BusLine(BusConfig config, ServiceHandler& handler)
    : config_(std::move(config)),
      addressing_(config_.systemAddress, config_.toolAddress, config_.timing),
      serving_(handler),
      sender_(config_.systemAddress)
{
}

void BusLine::setFilter(uint16_t ownAddress, uint16_t groupAddress)
{
    filterOwn_ = ownAddress;
    filterGroup_ = groupAddress;
}

bool BusLine::passesFilter(uint16_t destination) const
{
    // Before the tool has an address (0 or Leaving), only telegrams to unaddressed nodes pass,
    // which lets identify and assign reach it.
    if (filterOwn_ == 0 || filterOwn_ == BusAddress::Leaving)
        return destination == BusAddress::Unaddressed;
    // A group address of 0 means the tool listens to no group.
    return destination == filterOwn_ || (filterGroup_ != 0 && destination == filterGroup_);
}

void BusLine::queue(std::vector<Telegram>& telegrams)
{
    for (Telegram& t : telegrams)
        toTool_.push_back(std::move(t));
    telegrams.clear();
}

void BusLine::tick(uint32_t now)
{
    serving_.expire(now);
    sender_.expire(now);
    std::vector<Telegram> out = addressing_.due(now);
    queue(out);
    // The report starts once per addressing, since takeJustAddressed clears its flag, and never
    // when the report is None.
    if (addressing_.takeJustAddressed() && config_.report != BusConfig::Report::None) {
        SimRecord report;
        report.integers = {config_.languageCode, config_.languageExtra};
        // The report carries the configured language code and extra as its integers. Confirmed
        // runs the segmented confirmed exchange; Unconfirmed sends every segment at once.
        sender_.start(config_.toolAddress, LanguageReport::Service, report,
                      config_.report == BusConfig::Report::Confirmed, now, out);
        queue(out);
    }
}

int8_t BusLine::write(const uint8_t* bytes, std::size_t length, uint32_t now)
{
    const int8_t handle = static_cast<int8_t>(nextHandle_);
    // Handles count 0..127 and wrap to 0. The returned handle is the value before the increment.
    nextHandle_ = static_cast<uint8_t>((nextHandle_ + 1) & 0x7F);
    tick(now); // slots that ran out are free before a new transfer looks for one
    // A telegram that does not parse is ignored, but it still uses up a handle.
    const auto t = parseTelegram(bytes, length);
    if (t) {
        const uint8_t cls = t->commandClass();
        std::vector<Telegram> out;
        // A transfer to an address outside nodes falls through to the addressing node.
        if ((cls == CommandClass::TransferConfirmed || cls == CommandClass::TransferUnconfirmed)
            && config_.nodes.count(t->destination)) {
            if (auto answer = serving_.onTelegram(*t, now))
                toTool_.push_back(std::move(*answer));
        } else if (cls == CommandClass::TransferAnswer) {
            sender_.onAnswer(*t, now, out);
        } else {
            addressing_.onTelegram(*t, now);
        }
        queue(out);
    }
    // Ticking again lets telegrams caused by this write, such as due addressing steps, be queued
    // within the same call.
    tick(now);
    return handle;
}

std::optional<std::vector<uint8_t>> BusLine::read(std::size_t wanted, uint32_t now)
{
    tick(now);
    while (!toTool_.empty()) {
        Telegram t = std::move(toTool_.front());
        toTool_.pop_front();
        std::vector<uint8_t> bytes = t.bytes();
        // A node that does not listen to this address never sees it.
        if (passesFilter(t.destination) && bytes.size() <= wanted)
            return bytes;
    }
    return std::nullopt;
}

} // namespace orb::sim
