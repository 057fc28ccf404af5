// The fuzz input read front to back by the targets' scripted fakes: bytes,
// big-endian numbers and byte runs; past the end every read gives zeros or
// nothing, so a script simply stops.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - std::min(pos_, size_); }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
    // Up to n bytes; how many there were.
    size_t take(size_t n, const uint8_t*& out)
    {
        n = std::min(n, left());
        out = data_ + std::min(pos_, size_);
        pos_ += n;
        return n;
    }
    std::string text(size_t n)
    {
        const uint8_t* p = nullptr;
        n = take(n, p);
        return std::string(reinterpret_cast<const char*>(p), n);
    }
    // The rest as it is.
    size_t rest(const uint8_t*& out) { return take(left(), out); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzz
