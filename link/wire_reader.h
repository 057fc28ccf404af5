// Checked reader over bytes received from outside (transport prefixes, link
// reply frames): every read fails instead of running past the end, and a
// failed read consumes nothing. Any thread; reads memory the caller owns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace orb {

class WireReader {
public:
    WireReader(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    std::size_t remaining() const { return size_ - pos_; }
    std::size_t position() const { return pos_; }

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

    bool u32be(uint32_t& out)
    {
        if (remaining() < 4)
            return false;
        out = (static_cast<uint32_t>(data_[pos_]) << 24) | (static_cast<uint32_t>(data_[pos_ + 1]) << 16) |
              (static_cast<uint32_t>(data_[pos_ + 2]) << 8) | static_cast<uint32_t>(data_[pos_ + 3]);
        pos_ += 4;
        return true;
    }

    // A NUL-terminated text; fails when no NUL lies within the bytes.
    bool cstring(std::string& out)
    {
        for (std::size_t i = pos_; i < size_; ++i) {
            if (data_[i] == 0) {
                out.assign(reinterpret_cast<const char*>(data_ + pos_), i - pos_);
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }

    // Points at the next `count` bytes and steps over them.
    bool bytes(std::size_t count, const uint8_t*& out)
    {
        if (remaining() < count)
            return false;
        out = data_ + pos_;
        pos_ += count;
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace orb
