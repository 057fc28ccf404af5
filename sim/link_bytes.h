// Checked reading and writing of the big-endian byte layouts that orbsim
// receives and sends (link frames, telegrams, encoded records). Used on the
// connection threads; the reader borrows its bytes, the writer owns its vector.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orb::sim {

// Every read fails (returns false, leaves the output alone) instead of
// running past the end; after a failure the reader stays failed.
class BusReader {
public:
    BusReader(const uint8_t* data, std::size_t length) : data_(data), length_(data ? length : 0) {}

    bool u8(uint8_t& v)
    {
        if (!take(1))
            return false;
        v = data_[pos_ - 1];
        return true;
    }
    bool u16be(uint16_t& v)
    {
        if (!take(2))
            return false;
        v = static_cast<uint16_t>((data_[pos_ - 2] << 8) | data_[pos_ - 1]);
        return true;
    }
    bool u32be(uint32_t& v)
    {
        if (!take(4))
            return false;
        const uint8_t* p = data_ + pos_ - 4;
        v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return true;
    }
    // A NUL-terminated text that must end inside the buffer.
    bool cstring(std::string& v)
    {
        if (failed_)
            return false;
        for (std::size_t i = pos_; i < length_; ++i) {
            if (data_[i] == 0) {
                v.assign(reinterpret_cast<const char*>(data_ + pos_), i - pos_);
                pos_ = i + 1;
                return true;
            }
        }
        failed_ = true;
        return false;
    }
    bool bytes(std::size_t n, const uint8_t*& start)
    {
        if (!take(n))
            return false;
        start = data_ + pos_ - n;
        return true;
    }
    std::size_t remaining() const { return failed_ ? 0 : length_ - pos_; }
    std::size_t position() const { return pos_; }
    bool failed() const { return failed_; }
    bool ok() const { return !failed_; }

private:
    bool take(std::size_t n)
    {
        if (failed_ || n > length_ - pos_) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    const uint8_t* data_;
    std::size_t length_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

class BusWriter {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16be(uint16_t v)
    {
        out_.push_back(static_cast<uint8_t>(v >> 8));
        out_.push_back(static_cast<uint8_t>(v));
    }
    void u32be(uint32_t v)
    {
        u16be(static_cast<uint16_t>(v >> 16));
        u16be(static_cast<uint16_t>(v));
    }
    void bytes(const uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }
    void text(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
    std::vector<uint8_t>& data() { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

} // namespace orb::sim
