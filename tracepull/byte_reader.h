// Checked reader over a received reply: every read fails, consuming nothing,
// instead of running past the end of the bytes received. Used by the logger
// protocol's parsers on the caller's thread; reads from memory the caller owns.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orb {

class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t remaining() const { return size_ - pos_; }

    bool u8(uint8_t& out)
    {
        if (remaining() < 1)
            return false;
        out = data_[pos_++];
        return true;
    }

    bool u16be(uint16_t& out)
    {
        if (remaining() < 2)
            return false;
        out = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }

    bool u24be(uint32_t& out)
    {
        if (remaining() < 3)
            return false;
        out = (uint32_t(data_[pos_]) << 16) | (uint32_t(data_[pos_ + 1]) << 8) | data_[pos_ + 2];
        pos_ += 3;
        return true;
    }

    bool u32be(uint32_t& out)
    {
        if (remaining() < 4)
            return false;
        out = (uint32_t(data_[pos_]) << 24) | (uint32_t(data_[pos_ + 1]) << 16) | (uint32_t(data_[pos_ + 2]) << 8)
            | data_[pos_ + 3];
        pos_ += 4;
        return true;
    }

    bool f32be(float& out)
    {
        uint32_t bits;
        if (!u32be(bits))
            return false;
        out = std::bit_cast<float>(bits);
        return true;
    }

    // A NUL-ended 8-bit text; fails when no NUL follows within the bytes.
    bool cstring(std::string& out)
    {
        const std::size_t left = remaining();
        const void* nul = left ? std::memchr(data_ + pos_, 0, left) : nullptr;
        if (!nul)
            return false;
        const std::size_t n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - (data_ + pos_));
        out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n + 1;
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace orb
