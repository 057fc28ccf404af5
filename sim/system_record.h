// orbsim's own parameter record and its wire encoding (flags, counts, NUL
// terminated strings, "%li;" integers, "%G;" reals). Kept apart from the
// tools' codec on purpose, so each side checks the other. Any thread; the
// results belong to the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orb::sim {

struct SimRecord {
    std::vector<std::string> strings; // 8-bit system texts
    std::vector<int32_t> integers;
    std::vector<double> reals;

    bool empty() const { return strings.empty() && integers.empty() && reals.empty(); }
    bool operator==(const SimRecord&) const = default;
};

namespace RecordFlag {
constexpr uint8_t Strings = 0x01;
constexpr uint8_t Integers = 0x02;
constexpr uint8_t Reals = 0x04;
} // namespace RecordFlag

// Longest encoding the system exchanges (the length is a signed 16-bit value).
constexpr std::size_t kMaxEncodedRecord = 32767;

// Encoded bytes; an empty record encodes to no bytes at all. False when the
// encoding would exceed kMaxEncodedRecord or a list exceeds 65535 entries.
bool encodeRecord(const SimRecord& record, std::vector<uint8_t>& out);

// Strict decode: counts, strings and numbers must lie inside the buffer, each
// number must be a whole number text followed by ";", and nothing may follow
// the last list. Flag bits 3-7 are ignored. False leaves `out` cleared.
bool decodeRecord(const uint8_t* data, std::size_t length, SimRecord& out);

// Upper-case hexadecimal without separators (journal lines, test output).
std::string hexText(const std::vector<uint8_t>& bytes);

} // namespace orb::sim
