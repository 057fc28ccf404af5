// A service client that answers every request with the next record of the
// fuzz input: a status byte (0xF0 and up: no reply delivered, 0xFF as on a
// lost connection), a two-byte length and the record's encoding (lists that
// do not decode arrive empty). The input running out ends the connection.
#pragma once
#include <cstdint>

#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fuzz/fuzz_input.h"

namespace fuzz {

// The next record of the input; false when the input has ended.
inline bool nextRecord(Input& in, orb::ParameterRecord& record, uint8_t& status)
{
    if (in.empty())
        return false;
    status = in.u8();
    const uint8_t* bytes = nullptr;
    const size_t n = in.take(in.u16(), bytes);
    if (orb::decode(record, bytes, static_cast<int>(n)) != 1)
        orb::resetLists(record); // decode has freed what it took
    return true;
}

class ScriptedClient final : public orb::ServiceClient {
public:
    explicit ScriptedClient(Input& in) : in_(in) {}
    int requestWithReply(const orb::ParameterRecord& request, orb::ParameterRecord& reply, uint32_t) override
    {
        ++requests;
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

    int requests = 0;

private:
    Input& in_;
};

} // namespace fuzz
