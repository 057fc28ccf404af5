// The platform's files: the atomic save through a link and over a file with
// its own permissions, the bounded read of a file without an end, and new
// files and folders that never replace what is there.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/orbsim_runner.h"

using orb::test::TempDir;
using orb::test::readFile;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

mode_t modeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// Given a link to a file, saving replaces the file's content, keeps the link
// a link and the file's permissions, and leaves no temporary file behind.
TEST(PlatformFile, SaveReplacesTheLinkedFileAndKeepsItsPermissions)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.write("real.cfg", "old"));
    ASSERT_EQ(::chmod(tmp.file("real.cfg").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.cfg", tmp.file("link.cfg").c_str()), 0);

    ASSERT_TRUE(platform::saveFileAtomically(tmp.file("link.cfg"), bytesOf("new content")));
    EXPECT_EQ(readFile(tmp.file("real.cfg")), "new content");
    struct stat link{};
    ASSERT_EQ(::lstat(tmp.file("link.cfg").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(modeOf(tmp.file("real.cfg")), 0640u);

    // A folder in the file's place is refused and left alone.
    ASSERT_EQ(::mkdir(tmp.file("folder").c_str(), 0777), 0);
    int error = 0;
    EXPECT_FALSE(platform::saveFileAtomically(tmp.file("folder"), bytesOf("x"), &error));
    EXPECT_EQ(error, EISDIR) << "the reason is told";
    EXPECT_FALSE(platform::saveFileAtomically("", bytesOf("x"), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(::rmdir(tmp.file("folder").c_str()), 0) << "nothing was left inside";
}

TEST(PlatformFile, ReadStopsAtTheLimitAlsoWithoutAnEnd)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.write("four", "1234"));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(platform::readWholeFile(tmp.file("four"), 4, bytes), platform::ReadResult::Ok);
    EXPECT_EQ(bytes, bytesOf("1234"));
    EXPECT_EQ(platform::readWholeFile(tmp.file("four"), 3, bytes), platform::ReadResult::TooLarge);
    // A device that never ends is read only one byte past the limit.
    EXPECT_EQ(platform::readWholeFile("/dev/zero", 100000, bytes), platform::ReadResult::TooLarge);
    int error = 0;
    EXPECT_EQ(platform::readWholeFile(tmp.file("missing"), 4, bytes, &error), platform::ReadResult::CannotRead);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::readWholeFile(tmp.path(), 4, bytes), platform::ReadResult::CannotRead) << "a folder";
}

TEST(PlatformFile, NewFilesAndFoldersNeverReplaceWhatIsThere)
{
    TempDir tmp;
    ASSERT_TRUE(tmp.write("taken.csv", "kept"));
    platform::OutputFile file;
    EXPECT_EQ(file.createNew(tmp.file("taken.csv")), platform::OutputFile::Open::Exists);
    EXPECT_EQ(readFile(tmp.file("taken.csv")), "kept");
    EXPECT_EQ(file.createNew(tmp.file("no/such/folder.csv")), platform::OutputFile::Open::Failed);
    EXPECT_EQ(file.error(), ENOENT);
    ASSERT_EQ(file.createNew(tmp.file("new.csv")), platform::OutputFile::Open::Created);
    EXPECT_TRUE(file.writeAndClose("a;b\r\n"));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile(tmp.file("new.csv")), "a;b\r\n");

    EXPECT_TRUE(platform::makeFolder(tmp.file("sub")));
    EXPECT_TRUE(platform::makeFolder(tmp.file("sub"))) << "one that exists is fine";
    EXPECT_FALSE(platform::makeFolder(tmp.file("no/such/sub")));
}
