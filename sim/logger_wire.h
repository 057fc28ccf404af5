// Checked byte reader and writer for the logger port's messages: big-endian
// numbers and NUL-ended 8-bit texts. Used by the logger port's thread; owns no
// memory it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/link_bytes.h"

namespace orb::sim {

// The logger port reads with the same checked reader as the link port.
using ByteReader = BusReader;

// Appends to a byte vector; the caller keeps messages within the limits of
// the message transport.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16be(uint16_t v)
    {
        out_.push_back(static_cast<uint8_t>(v >> 8));
        out_.push_back(static_cast<uint8_t>(v));
    }
    void u24be(uint32_t v)
    {
        out_.push_back(static_cast<uint8_t>(v >> 16));
        out_.push_back(static_cast<uint8_t>(v >> 8));
        out_.push_back(static_cast<uint8_t>(v));
    }
    void u32be(uint32_t v)
    {
        u16be(static_cast<uint16_t>(v >> 16));
        u16be(static_cast<uint16_t>(v));
    }
    void cstring(const std::string& v)
    {
        out_.insert(out_.end(), v.begin(), v.end());
        out_.push_back(0);
    }
    std::size_t size() const { return out_.size(); }

private:
    std::vector<uint8_t>& out_;
};

} // namespace orb::sim
