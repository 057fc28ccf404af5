/*
 * Answers "could this be written?" by trying it. A file named ".~probe-<pid>-<serial>" is created
 * exclusively in the folder and deleted at once. For a file path, an existing file must also be a
 * writable regular file. Results are errno values, with 0 meaning yes.
 */
#include "platform/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/c_format.h"

namespace platform {

int probeFolderWritable(const std::string& folder)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    static std::atomic<unsigned> serial{0};
    const std::string probe = (folder.empty() || folder.back() == '/' ? folder : folder + "/")
                              + formatC(".~probe-%ld-%u", static_cast<long>(::getpid()), serial++);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

int probeFileWritable(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        if (!S_ISREG(info.st_mode))
            return EINVAL;
        if (::access(path.c_str(), W_OK) != 0)
            return errno;
    }
    // The folder is probed even when the file exists, because saves create a temporary file beside
    // it.
    return probeFolderWritable(folderOf(path));
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // "a/b.txt" gives "a", "/b" gives "/", and "b" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace platform
