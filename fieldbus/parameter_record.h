// The parameter record: header plus three lists (8-bit strings, 32-bit
// integers, doubles), and its byte encoding used on the wire and in the
// configuration image. Plain data handling, no state; any thread.
// Lists are allocated with malloc and owned by whoever holds the record last.
#pragma once
#include <cstdint>

namespace orb {

struct ParameterRecord {
    int16_t object = 0;
    int16_t service = 0;
    int16_t status = 0;
    uint32_t requestId = 0;
    int32_t* integers = nullptr;
    int32_t integerCount = 0;
    double* reals = nullptr;
    int32_t realCount = 0;
    char** strings = nullptr; // one block: pointer table, then the characters
    int32_t stringCount = 0;
};

// Largest encoding: the length travels as a signed 16-bit number.
constexpr int kMaxEncodedLength = 32767;

// Allocates the lists for the counts as they stand; 1 on success, 0 (and the
// record owning nothing) when memory runs out.
int allocateLists(ParameterRecord& record, int32_t totalCharacters);
// Deep copy of the source's lists into the target (header untouched); 1 or 0.
int copyLists(ParameterRecord& target, const ParameterRecord& source);
// Frees the three blocks; returns 1.
int freeLists(ParameterRecord& record);
// Forgets the lists without freeing them.
void resetLists(ParameterRecord& record);
// Encoded length (and a malloc'd buffer of length + 1 bytes in `out` when it
// is at least 1); 0 for a record without entries; -1 when memory runs out or
// the encoding would exceed kMaxEncodedLength.
int encode(const ParameterRecord& record, uint8_t** out);
// Fills the lists from `length` encoded bytes; 1 on success, -1 when memory
// runs out or counts, strings or numbers run past `length`. Never reads
// outside the buffer. The header is not touched.
int decode(ParameterRecord& record, const uint8_t* data, int length);

} // namespace orb
