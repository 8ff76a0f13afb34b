#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/TempDir.h"
#include "platform/FileAccess.h"

namespace kavus {
namespace {

namespace fs = std::filesystem;

class FileAccessTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) { return dir_.Write(name, bytes); }
    test::TempDir dir_{"kavus-fa-"};
};

TEST_F(FileAccessTest, WholeFileAndTail) {
    const std::string path = Write("a.wlg", "0123456789");
    std::string out;
    std::uint64_t len = 0;
    ASSERT_TRUE(ReadWholeFile(path, out, &len));
    EXPECT_EQ(out, "0123456789");
    EXPECT_EQ(len, 10u);
    bool whole = false;
    ASSERT_TRUE(ReadFileTail(path, 4, out, whole));
    EXPECT_EQ(out, "6789");
    EXPECT_FALSE(whole);
    ASSERT_TRUE(ReadFileTail(path, 10, out, whole));
    EXPECT_EQ(out, "0123456789");
    EXPECT_TRUE(whole);
    EXPECT_FALSE(ReadWholeFile(dir_.File("missing.wlg"), out));
    EXPECT_FALSE(ReadWholeFile(dir_.Root(), out));  // a folder is no file
}

// A file of 4 GiB or more is refused from its length alone, without
// allocating or reading it.
TEST_F(FileAccessTest, HugeSparseFileFailsFast) {
    const std::string path = dir_.File("huge.wlg");
    { std::ofstream f(path, std::ios::binary); }
    std::error_code ec;
    fs::resize_file(path, (std::uint64_t{1} << 32) + 10, ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
    std::string out;
    bool whole = true;
    EXPECT_FALSE(ReadWholeFile(path, out));
    EXPECT_FALSE(ReadFileTail(path, 10240, out, whole));
    EXPECT_TRUE(out.empty());
}

TEST_F(FileAccessTest, FolderSearchMatchesTheExtensionInAnyCaseAndSkipsFolders) {
    Write("b.wlg", "");
    Write("c.WLG", "");
    Write("d.wlg.kavus-rollback", "");
    Write("e.txt", "");
    fs::create_directories(dir_.File("f.wlg"));
    std::vector<std::string> paths;
    ASSERT_TRUE(FindFilesWithExtension(dir_.Path(), ".wlg", paths));
    std::sort(paths.begin(), paths.end());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], dir_.Path() + "b.wlg");
    EXPECT_EQ(paths[1], dir_.Path() + "c.WLG");
    EXPECT_FALSE(FindFilesWithExtension(dir_.File("nope") + "/", ".wlg", paths));
    EXPECT_TRUE(paths.empty());
}

}  // namespace
}  // namespace kavus
