// Fuzz target: the clear-text report over replies taken from the input. The
// first byte selects the system's language (its code page or character
// table), the second how many configuration records come first (sensor
// records in the high nibble, output records in the low); then each record and each
// reply is a chunk: a status byte (0xF0 and up: no reply delivered), a
// two-byte length and the record's encoding. The whole report runs: component
// list, controller, sensor blocks and settings trees, output blocks, alarm
// links, in the order the generator asks.
#include <cstdint>
#include <string>

#include "config/languages.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fuzz/fuzz_input.h"

namespace {

// The system's language codes: the character table and each code page.
constexpr int32_t kLanguages[] = {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 1035, 1038, 2052, 1041, 1042, 1};

bool nextRecord(fuzz::Input& in, orb::ParameterRecord& record, uint8_t& status)
{
    if (in.empty())
        return false;
    status = in.u8();
    const uint8_t* bytes = nullptr;
    const size_t n = in.take(in.u16(), bytes);
    if (orb::decode(record, bytes, static_cast<int>(n)) != 1)
        orb::resetLists(record); // decode frees what it took on failure
    return true;
}

class ScriptedClient final : public orb::ServiceClient {
public:
    explicit ScriptedClient(fuzz::Input& in) : in_(in) {}
    int requestWithReply(const orb::ParameterRecord& request, orb::ParameterRecord& reply, uint32_t) override
    {
        reply = orb::ParameterRecord{};
        uint8_t status = 0;
        if (!nextRecord(in_, reply, status)) {
            reply.status = kConnectionLost;
            return 0;
        }
        if (status >= 0xF0) {
            orb::freeLists(reply);
            reply = orb::ParameterRecord{};
            reply.status = status == 0xFF ? kConnectionLost : 0;
            return 0;
        }
        reply.object = request.object;
        reply.service = request.service;
        reply.status = status;
        return 1;
    }
    int requestWithoutReply(const orb::ParameterRecord&, uint32_t) override { return in_.u8() < 0xF0; }
    void releaseReply(orb::ParameterRecord& reply) override { orb::freeLists(reply); }

private:
    fuzz::Input& in_;
};

class Sink final : public orb::ReportListener {
public:
    void onReportComplete(const std::u16string& text) override { length += text.size(); }
    void onReportFragment(const std::u16string& text) override { length += text.size(); }
    size_t length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    orb::setSystemLanguage(kLanguages[control % 16]);
    const uint8_t counts = in.u8();

    ScriptedClient client(in);
    orb::ReportGenerator generator(client, [] { return orb::LocalDateTime{2026, 12, 13, 9, 5}; });
    Sink sink;
    generator.setListener(&sink);
    for (int i = 0; i < (counts >> 4) + (counts & 15); ++i) {
        orb::ParameterRecord record;
        uint8_t status = 0;
        if (!nextRecord(in, record, status))
            break;
        if (i < (counts >> 4))
            generator.addSensorRecord(record);
        else
            generator.addOutputRecord(record);
        orb::freeLists(record);
    }
    if (generator.start() == 1)
        generator.waitForWorker();
    return 0;
}
