#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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

#ifndef _WIN32  // links, and stamps that only a POSIX listing gives
// The listing with stamps finds what the plain search finds, stamps each
// file as StampOfFile does, and sees the other extension by the same rules.
TEST_F(FileAccessTest, FolderSearchWithStampsFindsWhatThePlainSearchFinds) {
    Write("b.wlg", "bb");
    Write("c.WLG", "ccc");
    Write("e.txt", "");
    fs::create_directories(dir_.File("f.wlg"));
    fs::create_symlink(dir_.File("b.wlg"), dir_.File("link.wlg"));
    fs::create_symlink(dir_.File("gone"), dir_.File("dangling.wlg"));
    fs::create_symlink(dir_.File("f.wlg"), dir_.File("tofolder.wlg"));
    const struct {
        const char* name;
        std::function<void()> plant;
        bool found;
    } others[] = {
        {"none", [] {}, false},
        {"a folder", [&] { fs::create_directories(dir_.File("x.rb")); }, false},
        {"a link to a folder", [&] { fs::create_symlink(dir_.File("f.wlg"), dir_.File("y.rb")); }, false},
        {"a dangling link", [&] { fs::create_symlink(dir_.File("gone"), dir_.File("z.RB")); }, true},
        {"a file", [&] { Write(".b.wlg.1.rb", "copy"); }, true},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        other.plant();
        std::vector<std::string> plain, paths;
        std::vector<FileStamp> stamps;
        bool found = !other.found;
        ASSERT_TRUE(FindFilesWithExtension(dir_.Path(), ".wlg", plain));
        ASSERT_TRUE(FindFilesWithStamps(dir_.Path(), ".wlg", ".rb", paths, stamps, found));
        EXPECT_EQ(paths, plain);
        EXPECT_EQ(found, other.found);
        ASSERT_EQ(stamps.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            FileStamp own;
            if (StampOfFile(paths[i], own))
                EXPECT_EQ(stamps[i], own) << paths[i];
            else
                EXPECT_EQ(stamps[i], FileStamp{}) << paths[i];
        }
    }
    std::vector<std::string> paths{"x"};
    std::vector<FileStamp> stamps(1);
    bool found = true;
    EXPECT_FALSE(FindFilesWithStamps(dir_.File("nope") + "/", ".wlg", ".rb", paths, stamps, found));
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(stamps.empty());
    EXPECT_FALSE(found);
}

// The stats spread over threads give every file its own stamp, in listing
// order, as on one thread; enough files for several batches, links among
// them. Called again with its own paths, the listing says whether it found
// the same ones.
TEST_F(FileAccessTest, FolderSearchWithStampsIsTheSameOnOneThreadAndOnMany) {
    for (int i = 0; i < 400; ++i)
        Write("user-with-a-longer-name-" + std::to_string(i) + ".wlg",
              std::string(static_cast<std::size_t>(i), 'x'));
    fs::create_symlink(dir_.File("user-with-a-longer-name-7.wlg"), dir_.File("link.wlg"));
    fs::create_symlink(dir_.File("gone"), dir_.File("dangling.wlg"));
    std::vector<std::string> onePaths;
    std::vector<FileStamp> oneStamps;
    bool oneFound = true;
    ASSERT_TRUE(FindFilesWithStamps(dir_.Path(), ".wlg", ".rb", onePaths, oneStamps, oneFound, 1));
    ASSERT_EQ(onePaths.size(), 402u);
    for (const unsigned threads : {2u, 5u, 0u}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> paths;
        std::vector<FileStamp> stamps;
        bool found = true, same = true;
        ASSERT_TRUE(FindFilesWithStamps(dir_.Path(), ".wlg", ".rb", paths, stamps, found, threads, &same));
        EXPECT_FALSE(same);
        for (int again = 0; again < 20; ++again) {
            ASSERT_TRUE(
                FindFilesWithStamps(dir_.Path(), ".wlg", ".rb", paths, stamps, found, threads, &same));
            ASSERT_EQ(paths, onePaths);
            ASSERT_EQ(stamps, oneStamps);
            EXPECT_TRUE(same);
            EXPECT_FALSE(found);
        }
    }
    for (std::size_t i = 0; i < onePaths.size(); ++i) {
        FileStamp own;
        if (!StampOfFile(onePaths[i], own)) own = FileStamp{};
        EXPECT_EQ(oneStamps[i], own) << onePaths[i];
    }

    // Anything but the same names in the same order is no longer the same;
    // whatever the names given, each stamp is that of the file listed now.
    const std::string five = dir_.File("user-with-a-longer-name-5.wlg");
    const struct {
        const char* name;
        std::function<void()> change;
        bool foreignPaths;
    } changes[] = {
        {"nothing", [] {}, false},
        {"a file more", [&] { Write("new.wlg", ""); }, false},
        {"a file gone", [&] { fs::remove(dir_.File("new.wlg")); }, false},
        {"a file renamed",
         [&] { fs::rename(dir_.File("user-with-a-longer-name-3.wlg"), dir_.File("x3.wlg")); }, false},
        {"a file grown", [&] { Write("user-with-a-longer-name-4.wlg", std::string(9000, 'y')); }, false},
        {"a file replaced by another",
         [&] {
             Write("other", "replacement");
             fs::rename(dir_.File("other"), five);
         },
         false},
        {"a file replaced by a link",
         [&] {
             fs::remove(five);
             fs::create_symlink(dir_.File("user-with-a-longer-name-9.wlg"), five);
         },
         false},
        {"a file replaced by a folder",
         [&] {
             fs::remove(five);
             fs::create_directory(five);
         },
         false},
        {"the paths of another folder given", [] {}, true},
    };
    std::vector<std::string> paths = onePaths;
    std::vector<FileStamp> stamps;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.change();
        if (change.foreignPaths)
            for (std::string& path : paths)
                path = dir_.File("elsewhere/") + fs::path(path).filename().string();
        std::vector<std::string> plain;
        ASSERT_TRUE(FindFilesWithExtension(dir_.Path(), ".wlg", plain));
        const bool expected = plain == paths;
        bool found = true, same = !expected;
        ASSERT_TRUE(FindFilesWithStamps(dir_.Path(), ".wlg", ".rb", paths, stamps, found, 0, &same));
        EXPECT_EQ(paths, plain);
        EXPECT_EQ(same, expected);
        ASSERT_EQ(stamps.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            FileStamp own;
            if (!StampOfFile(paths[i], own)) own = FileStamp{};
            EXPECT_EQ(stamps[i], own) << paths[i];
        }
    }
}
#endif

}  // namespace
}  // namespace kavus
