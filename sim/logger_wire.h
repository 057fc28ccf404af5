// Checked byte reader and writer for the logger port's messages: big-endian
// numbers and NUL-ended 8-bit texts. A read past the end fails and leaves the
// reader failed. Used by the logger port's thread; owns no memory it is given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orb::sim {

class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? length_ - pos_ : 0; }
    std::size_t position() const { return pos_; }

    bool u8(uint8_t& v)
    {
        if (!need(1))
            return false;
        v = data_[pos_++];
        return true;
    }
    bool u16be(uint16_t& v)
    {
        if (!need(2))
            return false;
        v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool u32be(uint32_t& v)
    {
        if (!need(4))
            return false;
        v = static_cast<uint32_t>(data_[pos_]) << 24 | static_cast<uint32_t>(data_[pos_ + 1]) << 16
            | static_cast<uint32_t>(data_[pos_ + 2]) << 8 | data_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    // A NUL-ended text; fails when no NUL comes before the end.
    bool cstring(std::string& v)
    {
        if (!ok_)
            return false;
        for (std::size_t i = pos_; i < length_; ++i) {
            if (data_[i] == 0) {
                v.assign(reinterpret_cast<const char*>(data_ + pos_), i - pos_);
                pos_ = i + 1;
                return true;
            }
        }
        ok_ = false;
        return false;
    }

private:
    bool need(std::size_t n)
    {
        if (!ok_ || length_ - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    std::size_t length_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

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
