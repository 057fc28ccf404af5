// The one checked reader over bytes from outside (link frames, telegrams,
// encoded records, logger messages): big-endian numbers and NUL-ended texts.
// Any thread; borrows the caller's bytes and owns nothing.
#pragma once
#include <concepts>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orb {

// A read that would run past the end fails, consumes nothing and leaves the
// reader failed for good, so a parser may read a whole layout and ask ok()
// once. Each number comes in two forms: into an output (false on failure,
// output untouched) or as a value (0 on failure).
class ByteReader {
public:
    // A negative length counts as no bytes at all.
    template <std::integral N>
    ByteReader(const uint8_t* data, N size)
        : data_(data), size_(!data || std::cmp_less(size, 0) ? 0 : static_cast<std::size_t>(size))
    {
    }

    bool ok() const { return !failed_; }
    // Nothing is left to read once a read has failed.
    std::size_t remaining() const { return failed_ ? 0 : size_ - pos_; }
    std::size_t position() const { return pos_; }

    bool u8(uint8_t& out)
    {
        const uint8_t* p = take(1);
        if (p)
            out = p[0];
        return p != nullptr;
    }
    bool u16be(uint16_t& out)
    {
        const uint8_t* p = take(2);
        if (p)
            out = static_cast<uint16_t>((p[0] << 8) | p[1]);
        return p != nullptr;
    }
    bool u24be(uint32_t& out)
    {
        const uint8_t* p = take(3);
        if (p)
            out = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return p != nullptr;
    }
    bool u32be(uint32_t& out)
    {
        const uint8_t* p = take(4);
        if (p)
            out = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return p != nullptr;
    }

    uint8_t u8()
    {
        uint8_t v = 0;
        u8(v);
        return v;
    }
    uint16_t u16be()
    {
        uint16_t v = 0;
        u16be(v);
        return v;
    }
    uint32_t u32be()
    {
        uint32_t v = 0;
        u32be(v);
        return v;
    }

    // A NUL-terminated text that must end within the bytes; the NUL is
    // consumed but not part of the text. The view points into the bytes.
    bool cstring(std::string_view& out)
    {
        const void* nul = failed_ ? nullptr : std::memchr(data_ + pos_, 0, size_ - pos_);
        if (!nul) {
            failed_ = true;
            return false;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - (data_ + pos_));
        out = std::string_view(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n + 1;
        return true;
    }
    bool cstring(std::string& out)
    {
        std::string_view text;
        if (!cstring(text))
            return false;
        out.assign(text);
        return true;
    }

    // Points at the next `count` bytes and steps over them.
    bool bytes(std::size_t count, const uint8_t*& out)
    {
        const uint8_t* p = take(count);
        if (p)
            out = p;
        return p != nullptr;
    }

private:
    const uint8_t* take(std::size_t n)
    {
        if (failed_ || n > size_ - pos_) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace orb
