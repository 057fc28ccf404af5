// Fuzz target: what orbsim reads from the tools on its ports. The first byte
// picks the reader: a link frame with the telegram and transfer header it
// carries, an encoded record (strict; what it reads, the tools' own decoder
// reads to the same lists, and it encodes and reads back the same), or a
// request to the logger, whose reply must fit one message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "sim/bus_telegram.h"
#include "sim/link_frame.h"
#include "sim/logger_protocol.h"
#include "sim/scenario.h"
#include "sim/system_record.h"

namespace {

const orb::sim::LoggerModel& builtInLogger()
{
    static const orb::sim::LoggerModel model = [] {
        orb::sim::LoggerModel m;
        std::string error;
        orb::sim::buildLoggerModel(orb::sim::defaultScenario(), m, error);
        return m;
    }();
    return model;
}

void checkRecord(const uint8_t* data, size_t size)
{
    orb::sim::SimRecord record;
    if (!orb::sim::decodeRecord(data, size, record))
        return;
    // The tools read what orbsim reads, to the same texts and whole numbers.
    orb::ParameterRecord tools;
    if (orb::decode(tools, data, static_cast<int>(size)) != 1 ||
        tools.stringCount != static_cast<int32_t>(record.strings.size()) ||
        tools.integerCount != static_cast<int32_t>(record.integers.size()) ||
        tools.realCount != static_cast<int32_t>(record.reals.size()))
        std::abort();
    for (size_t i = 0; i < record.strings.size(); ++i)
        if (record.strings[i] != tools.strings[i])
            std::abort();
    for (size_t i = 0; i < record.integers.size(); ++i)
        if (record.integers[i] != tools.integers[i])
            std::abort();
    orb::freeLists(tools);

    std::vector<uint8_t> again;
    orb::sim::SimRecord back;
    if (orb::sim::encodeRecord(record, again) && (!orb::sim::decodeRecord(again.data(), again.size(), back) ||
                                                  back.strings != record.strings || back.integers != record.integers ||
                                                  back.reals.size() != record.reals.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const uint8_t reader = data[0] % 3;
    ++data;
    --size;
    if (reader == 0) {
        const auto frame = orb::sim::parseLinkFrame(data, size);
        if (frame) {
            if (frame->bytes() != std::vector<uint8_t>(data, data + size))
                std::abort(); // a frame read whole writes back the same
            if (const auto telegram = orb::sim::parseTelegram(frame->data.data(), frame->data.size()))
                orb::sim::parseTransfer(*telegram);
        }
        if (const auto telegram = orb::sim::parseTelegram(data, size))
            orb::sim::parseTransfer(*telegram);
    } else if (reader == 1) {
        checkRecord(data, size);
    } else {
        orb::sim::LoggerService service(builtInLogger());
        const std::vector<uint8_t> reply = service.handle(data, size);
        if (reply.size() < 3 || reply.size() > orb::sim::kMaxLoggerMessage)
            std::abort();
    }
    return 0;
}
