// Fuzz target: the clear-text report over replies taken from the input. The
// first byte selects the system's language (its code page or character
// table), the second how many configuration records come first (sensor
// records in the high nibble, output records in the low); then come those
// records and the replies, each as the scripted client reads them. The whole
// report runs: component list, controller, sensor blocks and settings trees,
// output blocks, alarm links, in the order the generator asks.
#include <cstdint>
#include <string>

#include "config/languages.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/scripted_client.h"

namespace {

// The system's language codes: the character table and each code page.
constexpr int32_t kLanguages[] = {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 1035, 1038, 2052, 1041, 1042, 1};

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

    fuzz::ScriptedClient client(in);
    orb::ReportGenerator generator(client, [] { return orb::LocalDateTime{2026, 12, 13, 9, 5}; });
    Sink sink;
    generator.setListener(&sink);
    for (int i = 0; i < (counts >> 4) + (counts & 15); ++i) {
        orb::ParameterRecord record;
        uint8_t status = 0;
        if (!fuzz::nextRecord(in, record, status))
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
