// Files and folders as the tools write and read them: the one place that
// asks the operating system for them. Any thread; nothing is kept between
// calls, and an OutputFile belongs to the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Creates the folder (its parent must exist); true when it was created or
// the name exists already (a file of that name then fails when it is used).
bool makeFolder(const std::string& path);

// What a save to `path` replaces: the file a link points at, not the link.
std::string saveTarget(const std::string& path);

// Replaces `path` as a whole or not at all: the bytes go to a new file beside
// it, are flushed to the disk and renamed over it, so a failed save leaves an
// earlier file as it was. A link is followed and its target replaced; an
// existing file keeps its permissions, and a write-protected one (or a path
// that is no regular file) is refused. On failure `error` (when given)
// receives the errno that said why.
bool saveFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, int* error = nullptr);

enum class ReadResult { Ok, CannotRead, TooLarge };
// The whole file, when it holds at most maxBytes; a file that grows while it
// is read, or a device without a size, still stops one byte past the limit.
// CannotRead puts the errno that said why in `error` (when given).
ReadResult readWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes,
                         int* error = nullptr);

// A file created new for writing; closed when it goes.
class OutputFile {
public:
    enum class Open { Created, Exists, Failed };
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Never replaces a file, also not one that appeared since it was looked for.
    Open createNew(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Writes all of `bytes` and closes the file; false when either failed.
    bool writeAndClose(std::string_view bytes);
    // The errno of the last failed call, 0 after one that worked.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace platform
