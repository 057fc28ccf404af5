// The one writer of big-endian byte layouts (link frames, telegrams, encoded
// records, logger messages), into a buffer of fixed size or onto the end of
// a vector. Any thread; writes memory the caller owns.
#pragma once
#include <concepts>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace orb {

class ByteWriter {
public:
    // Appends to `out`, which grows as needed.
    explicit ByteWriter(std::vector<uint8_t>& out) : vector_(&out) {}
    // Writes into `capacity` bytes at `data`. A write that does not fit
    // writes nothing and leaves the writer failed for good; a negative
    // capacity counts as none.
    template <std::integral N>
    ByteWriter(uint8_t* data, N capacity)
        : data_(data), capacity_(!data || std::cmp_less(capacity, 0) ? 0 : static_cast<std::size_t>(capacity))
    {
    }

    bool ok() const { return !failed_; }
    // Bytes written through this writer.
    std::size_t length() const { return length_; }

    void u8(uint8_t v) { put(&v, 1); }
    void u16be(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        put(b, 2);
    }
    void u24be(uint32_t v)
    {
        const uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        put(b, 3);
    }
    void u32be(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        put(b, 4);
    }
    void bytes(const uint8_t* p, std::size_t n) { put(p, n); }
    // The text's bytes without a terminator.
    void text(std::string_view s) { put(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // The text's bytes and a NUL.
    void cstring(std::string_view s)
    {
        text(s);
        u8(0);
    }

private:
    void put(const uint8_t* p, std::size_t n)
    {
        if (failed_)
            return;
        if (vector_) {
            if (n)
                vector_->insert(vector_->end(), p, p + n);
        } else if (n > capacity_ - length_) {
            failed_ = true;
            return;
        } else if (n) {
            std::memcpy(data_ + length_, p, n);
        }
        length_ += n;
    }

    std::vector<uint8_t>* vector_ = nullptr;
    uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    bool failed_ = false;
};

} // namespace orb
