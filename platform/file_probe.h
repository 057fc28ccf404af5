// Whether a file could be created before work starts that would only then
// write it, so a command fails at once instead of after a long transfer.
// Any thread; nothing is left behind.
#pragma once
#include <string>

namespace platform {

// 0 when a new file can be created in `folder` (a probe file is created and
// removed at once), else the errno that said why not.
int probeFolderWritable(const std::string& folder);

// 0 when `path` could be written as a new or replaced regular file: an
// existing one must be a writable regular file, and its folder must take a
// new file (writes go to a file beside it that is renamed over it).
int probeFileWritable(const std::string& path);

// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);

} // namespace platform
