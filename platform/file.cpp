/*
 * Writes and reads whole files through POSIX calls and reports failures as errno values. A save
 * writes the bytes to a new, uniquely named file beside the target, flushes and closes it, then
 * renames it over the target; if any step fails, the temporary file is removed. A whole-file read
 * grows its buffer as data arrives, never beyond maxBytes plus one byte, so one extra byte is
 * enough to tell that a file is too large. OutputFile holds a single descriptor from createNew
 * until writeAndClose or its destructor, and records the errno of its last call.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/c_format.h"

namespace platform {

namespace {

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR is
// retried; any other failure, or a write of 0 bytes, returns false.
bool writeAll(int fd, const uint8_t* bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool makeFolder(const std::string& path)
{
    // The process umask trims the 0777 mode. EEXIST counts as success whether that name is a
    // folder or a file.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string saveTarget(const std::string& path)
{
    struct stat linkInfo;
    // lstat inspects the name itself, so only a symbolic link is resolved. realpath follows the
    // whole chain of links; if that fails (for example, a dangling link), the path is returned
    // unchanged.
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return path;
}

bool saveFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, int* error)
{
    const auto fail = [error](int why) {
        if (error)
            *error = why;
        return false;
    };
    if (path.empty())
        return fail(ENOENT);
    const std::string target = saveTarget(path);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // A write-protected file stays protected although a rename could replace it.
    if (exists && !S_ISREG(existing.st_mode))
        return fail(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return fail(errno);

    static std::atomic<unsigned> serial{0};
    // The name is the target plus ".~<pid>-<serial>.tmp", for example "a.cfg.~4242-0.tmp". The pid
    // keeps processes apart, and the atomic serial keeps threads and repeated saves apart. O_EXCL
    // refuses a leftover file of that name instead of reusing it.
    const std::string temporary = target + formatC(".~%ld-%u.tmp", static_cast<long>(::getpid()), serial++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    // A failing write that returned 0 leaves errno at 0, and that is mapped to EIO below.
    errno = 0;
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int why = errno;
    // A close error counts only when the earlier steps worked, so the first error is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail(why != 0 ? why : EIO);
    }
    return true;
}

ReadResult readWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes, int* error)
{
    const auto cannotRead = [error](int why) {
        if (error)
            *error = why;
        return ReadResult::CannotRead;
    };
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cannotRead(errno);
    struct stat info;
    // Folds both an fstat failure and "is a directory" into one errno.
    const int statError = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (statError != 0) {
        ::close(fd);
        return cannotRead(statError);
    }
    // This early refusal is only for regular files; other kinds have no useful size.
    if (S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) > maxBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // Grow with what arrives rather than by the stated size, so a file that
    // grows meanwhile (or a device without a size) still stops at the limit
    // plus one byte.
    size_t n = 0;
    const size_t limit = maxBytes + 1;
    // Example: a 10-byte file with maxBytes 100 gives limit 101 and chunk 11, so the first resize
    // is min(101, max(11, 4096)) = 101; one read returns 10, the next returns 0, and the buffer
    // shrinks to 10.
    size_t chunk = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : 65536;
    for (;;) {
        if (n == bytes.size()) {
            if (n >= limit)
                break;
            bytes.resize(std::min(limit, n + std::max<size_t>(chunk, 4096)));
            // The next growth adds as much as the buffer already holds, so the buffer doubles each
            // time until it reaches the limit.
            chunk = bytes.size();
        }
        const ssize_t r = ::read(fd, bytes.data() + n, bytes.size() - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            const int why = errno;
            ::close(fd);
            bytes.clear();
            return cannotRead(why);
        }
        if (r == 0)
            break;
        n += static_cast<size_t>(r);
    }
    ::close(fd);
    bytes.resize(n);
    // n can exceed maxBytes only when limit bytes were read.
    return n > maxBytes ? ReadResult::TooLarge : ReadResult::Ok;
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

OutputFile::Open OutputFile::createNew(const std::string& path)
{
    // Any earlier descriptor is closed first, so one object holds at most one file.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error_ = fd_ >= 0 ? 0 : (errno != 0 ? errno : EIO);
    if (fd_ >= 0)
        return Open::Created;
    return error_ == EEXIST ? Open::Exists : Open::Failed;
}

bool OutputFile::writeAndClose(std::string_view bytes)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    // Cleared so that a write returning 0 without setting errno ends up as EIO.
    errno = 0;
    const bool written = writeAll(fd_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    error_ = written ? 0 : (errno != 0 ? errno : EIO);
    errno = 0;
    if (::close(fd_) != 0 && error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    // The descriptor is given up even when close failed, so the destructor does not close it
    // again.
    fd_ = -1;
    return error_ == 0;
}

} // namespace platform
