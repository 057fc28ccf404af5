// Fuzz target: the configuration image, rebuilt from hexadecimal text and
// walked entry by entry as the write does (length high byte first or low byte
// first). Every entry handed on must lie within the image, and an image
// turned into hexadecimal text must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "setkeep/config_file.h"
#include "setkeep/config_transfer.h"

namespace {

// Accepts every record; the walk is what is under test.
class AcceptingClient final : public orb::ServiceClient {
public:
    int requestWithReply(const orb::ParameterRecord& request, orb::ParameterRecord& reply, uint32_t) override
    {
        uint8_t* encoded = nullptr;
        const int n = orb::encode(request, &encoded);
        std::free(encoded);
        if (n < 0)
            std::abort(); // a decoded entry must encode again
        reply = orb::ParameterRecord{};
        reply.status = 0;
        return 1;
    }
    int requestWithoutReply(const orb::ParameterRecord&, uint32_t) override { return 1; }
    void releaseReply(orb::ParameterRecord& reply) override { orb::freeLists(reply); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    // The rebuild reads the text the file holds.
    const std::vector<uint8_t> rebuilt = orb::imageFromHexText(std::u16string(data, data + size));

    // The image goes out as hexadecimal text and comes back the same.
    const std::u16string hex = orb::hexTextFromImage(data, size);
    if (orb::imageFromHexText(hex) != std::vector<uint8_t>(data, data + size))
        std::abort();

    AcceptingClient client;
    orb::ConfigTransfer transfer(client, [] { return true; });
    transfer.startWrite(data, size);
    transfer.waitForWorker();
    if (!rebuilt.empty()) {
        transfer.startWrite(rebuilt.data(), rebuilt.size());
        transfer.waitForWorker();
    }
    return 0;
}
