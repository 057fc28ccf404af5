// Fuzz target: decoding arbitrary bytes stays within them, and what decodes
// encodes and decodes again to the same lists.
#include <cstdlib>
#include <cstring>

#include "fieldbus/parameter_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    orb::ParameterRecord record;
    // Only bytes the decoder accepts (a return of 1) go on to the round trip.
    if (orb::decode(record, data, static_cast<int>(size)) != 1)
        return 0;
    uint8_t* encoded = nullptr;
    // A length of zero or less means the record would not encode, and only the decoded record is
    // freed.
    int length = orb::encode(record, &encoded);
    if (length > 0) {
        orb::ParameterRecord again;
        // The second decode must give the same counts and the same strings and integers; reals are
        // compared by count alone.
        if (orb::decode(again, encoded, length) != 1 || again.stringCount != record.stringCount ||
            again.integerCount != record.integerCount || again.realCount != record.realCount)
            std::abort();
        for (int32_t i = 0; i < record.stringCount; ++i)
            if (std::strcmp(again.strings[i], record.strings[i]) != 0)
                std::abort();
        if (record.integerCount > 0 && std::memcmp(again.integers, record.integers, sizeof(int32_t) * record.integerCount) != 0)
            std::abort();
        orb::freeLists(again);
        std::free(encoded);
    }
    // The first record's lists are freed whether or not it encoded.
    orb::freeLists(record);
    return 0;
}
