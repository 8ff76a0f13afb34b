#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/FsPath.h"
#include "platform/KeyedDigest.h"
#include "platform/LockedFile.h"
#include "platform/NativeIo.h"
#include "platform/OutputFile.h"
#include "platform/PrivateTempFolder.h"
#include "platform/Text1251.h"

#ifdef _WIN32
#include <windows.h>

#include "common/LiteralFolder.h"
#endif

namespace kavus {
namespace {

TEST(WideText, Cp1251AndUtf16RoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) all += static_cast<char>(b);
    const std::u16string wide = Cp1251ToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(Utf16ToCp1251(wide), all);
    EXPECT_EQ(Cp1251ToUtf16("Протоколы\\Иванов Ёж.wlg"_w), u"Протоколы\\Иванов Ёж.wlg");
}

TEST(WideText, WhatWindows1251CannotHoldBecomesOneQuestionMark) {
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {"Greek letter", u"a\u03B1b", "a?b"},
        {"pair of surrogates is one character", u"x\U0001F600y", "x?y"},
        {"lone high surrogate", std::u16string(u"x") + char16_t{0xD800} + u"y", "x?y"},
        {"lone low surrogate at the end", std::u16string(u"x") + char16_t{0xDC00}, "x?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToCp1251(c.in), c.out);
    }
    EXPECT_EQ(Cp1251ToUtf16(std::string(1, '\x98')), std::u16string(1, char16_t{0xFFFD}));
}

#ifdef _WIN32
// The folder and the protocol are made through the wide calls, as Explorer
// would; the program then finds, reads and names them by their Windows-1251
// paths. Run outside a Russian ANSI code page, the ANSI calls fail here.
TEST(WidePath, CyrillicFolderAndNamesWork) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder =
        std::wstring(temp) + L"kavus-Протоколы-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\Иванов Ёж.wlg";
    const HANDLE h =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, "abc\r\n", 5, &put, nullptr));
    CloseHandle(h);
    // A name that Windows-1251 cannot spell is no protocol to open.
    const std::wstring greek = folder + L"\\\u03B1.wlg";
    CloseHandle(
        CreateFileW(greek.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));

    const std::u16string folder16(folder.begin(), folder.end());
    const std::string folder1251 = Utf16ToCp1251(folder16) + "\\";
    std::vector<std::string> paths;
    ASSERT_TRUE(FindFilesWithExtension(folder1251, ".wlg", paths));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], folder1251 + std::string("Иванов Ёж.wlg"_w));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(paths[0], bytes));
    EXPECT_EQ(bytes, "abc\r\n");

    DeleteFileW(file.c_str());
    DeleteFileW(greek.c_str());
    RemoveDirectoryW(folder.c_str());
}

// A profile with a Cyrillic name (the account Иванов): the rollback key is
// made in it, and std::filesystem finds a Cyrillic folder by its
// Windows-1251 path. A profile that Windows-1251 cannot spell names no
// folder at all rather than a wrong one.
TEST(WidePath, CyrillicProfileHoldsTheKey) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring profile =
        std::wstring(temp) + L"kavus-Иванов-" + std::to_wstring(GetCurrentProcessId());
    const std::string profile1251 = Utf16ToCp1251(std::u16string(profile.begin(), profile.end()));
    const wchar_t* saved = _wgetenv(L"APPDATA");
    const std::wstring savedAppData = saved != nullptr ? saved : L"";
    ASSERT_EQ(_wputenv_s(L"APPDATA", profile.c_str()), 0);
    EXPECT_EQ(EnvironmentFolder("APPDATA"), profile1251);

    std::error_code ec;
    EXPECT_TRUE(std::filesystem::create_directories(FsPath(profile1251 + std::string("\\Протоколы"_w)), ec))
        << ec.message();
    EXPECT_NE(GetFileAttributesW((profile + L"\\Протоколы").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FsString(FsPath(profile1251).filename()),
              std::string("kavus-Иванов-"_w) + std::to_string(GetCurrentProcessId()));

    UseSupervisorKeyFile("");
    EXPECT_EQ(SupervisorKeyFile(), profile1251 + "\\kavus\\rollback.key");
    std::string key;
    ASSERT_TRUE(SupervisorKey(key));
    EXPECT_EQ(key.size(), kKeyedDigestSize);
    EXPECT_NE(GetFileAttributesW((profile + L"\\kavus\\rollback.key").c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(_wputenv_s(L"APPDATA", L"C:\\users\\\u03B1"), 0);
    EXPECT_EQ(EnvironmentFolder("APPDATA"), "");

    (void)_wputenv_s(L"APPDATA", savedAppData.c_str());
    UseSupervisorKeyFile("");
    std::filesystem::remove_all(std::filesystem::path(profile), ec);
}

// A symbolic link, a junction or a mount point at a report's name is never
// written through; Wine can make none of them, so the decision is shown on
// the attributes Windows gives them.
TEST(WidePath, EveryReparsePointIsALink) {
    struct Case {
        const char* name;
        DWORD attributes;
        OpenResult kind;
    };
    const Case cases[] = {
        {"plain file", FILE_ATTRIBUTE_NORMAL, OpenResult::Ok},
        {"read-only archived file", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, OpenResult::Ok},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, OpenResult::Failed},
        {"symbolic link to a file", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, OpenResult::Link},
        {"junction", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, OpenResult::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KindOfAttributes(c.attributes), c.kind);
    }
}

// The files the console writes by names of its own choosing and the report
// file, in a folder named in Cyrillic: outside a Russian ANSI code page the
// narrow C runtime calls would not find it.
TEST(WidePath, FilesAreWrittenInACyrillicFolder) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder =
        std::wstring(temp) + L"kavus-Отчёты-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::string folder1251 = Utf16ToCp1251(std::u16string(folder.begin(), folder.end())) + "\\";
    std::string bytes;

    const std::string log = folder1251 + std::string("журнал.log"_w);
    ASSERT_TRUE(AppendToFile(log, {}));
    ASSERT_TRUE(AppendToFile(log, "one\r\n"));
    ASSERT_TRUE(AppendToFile(log, "two\r\n"));
    ASSERT_TRUE(ReadFileAsIs(log, bytes));
    EXPECT_EQ(bytes, "one\r\ntwo\r\n");

    // A new file never replaces what has the name.
    const std::string backup = folder1251 + std::string("копия.bak"_w);
    ASSERT_TRUE(WriteNewFile(backup, "old"));
    EXPECT_FALSE(WriteNewFile(backup, "new"));
    ASSERT_TRUE(ReadFileAsIs(backup, bytes));
    EXPECT_EQ(bytes, "old");

    // A report over a longer file leaves nothing of it; a folder at the name is refused.
    const std::string report = folder1251 + std::string("Статистика.csv"_w);
    ASSERT_TRUE(WriteNewFile(report, "a much longer earlier report"));
    int error = -1;
    std::unique_ptr<OutputFile> out = OutputFile::Create(report, error);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Write("short"));
    EXPECT_TRUE(out->Close());
    ASSERT_TRUE(ReadFileAsIs(report, bytes));
    EXPECT_EQ(bytes, "short");
    const std::wstring sub = folder + L"\\папка.csv";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_EQ(OutputFile::Create(folder1251 + std::string("папка.csv"_w), error), nullptr);

    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(folder), ec);
}

using test::Cp1251Of;
using test::LiteralFolder;

// Anyone may name a protocol on the share after a device of Windows, or end
// a name in a dot or a blank; and a folder of the share may lie deeper than
// MAX_PATH characters. Each such name is the file of that name: listed,
// read, stamped and rewritten as any other, never a device that reads as
// empty or another file.
TEST(WidePath, NamesOfDevicesAndDeepFoldersAreTheFilesOfThoseNames) {
    const LiteralFolder share(L"kavus-share-");
    const LiteralFolder onServer(L"kavus-server-");
    const std::wstring deep = share.Deep(MAX_PATH + 20);
    struct Place {
        const char* what;
        std::wstring folder;  // as the files are made in it
        std::string path;     // as the program names it
    };
    std::vector<Place> places = {{"on a drive", share.Wide(), share.Path()},
                                 {"deeper than MAX_PATH", deep, Cp1251Of(deep) + "\\"}};
    if (const std::string unc = onServer.UncPath(); !unc.empty())
        places.push_back({"on a server", onServer.Wide(), unc});
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const std::wstring& folder = place.folder;
        const std::string& folder1251 = place.path;
        const struct {
            const wchar_t* name;
            bool listed;
        } files[] = {
            {L"nul.wlg", true},    {L"con.wlg", true}, {L"aux.wlg", true},  {L"com1.wlg", true},
            {L"lpt1.wlg", true},   {L"PRN.wlg", true}, {L"con .wlg", true}, {L"CONIN$.wlg", true},
            {L"Иванов.wlg", true}, {L"x.wlg.", false}, {L"x.wlg ", false},
        };
        for (const auto& file : files) {
            const std::wstring name = file.name;
            LiteralFolder::Put(folder + L"\\" + name, "line of " + Cp1251Of(name) + "\r\n");
        }
        EXPECT_TRUE(IsFolder(folder1251));
        std::vector<std::string> listed;
        ASSERT_TRUE(FindFilesWithExtension(folder1251, ".wlg", listed));
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected;
        for (const auto& file : files)
            if (file.listed) expected.push_back(folder1251 + Cp1251Of(file.name));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);

        for (const auto& file : files) {
            const std::wstring name = file.name;
            const std::string name1251 = Cp1251Of(name);
            SCOPED_TRACE(name1251);
            const std::string path = folder1251 + name1251;
            const std::string line = "line of " + name1251 + "\r\n";
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(path, bytes));
            EXPECT_EQ(bytes, line);
            bool whole = false;
            ASSERT_TRUE(ReadFileTail(path, 4, bytes, whole));
            EXPECT_EQ(bytes, line.substr(line.size() - 4));
            FileStamp stamp;
            ASSERT_TRUE(StampOfFile(path, stamp));
            EXPECT_EQ(stamp.length, line.size());
            EXPECT_TRUE(IsPlainFile(path));
            EXPECT_FALSE(IsFolder(path));

            LockedFile locked;
            ASSERT_EQ(locked.OpenLocked(path, false, std::chrono::steady_clock::now()), OpenResult::Ok);
            ASSERT_TRUE(locked.WriteAt(line.size(), "next\r\n"));
            locked.Close();
            EXPECT_EQ(LiteralFolder::Get(folder + L"\\" + name), line + "next\r\n");
            ASSERT_TRUE(RenameReplacing(path, path + ".new"));
            EXPECT_EQ(LiteralFolder::Get(folder + L"\\" + name + L".new"), line + "next\r\n");
            EXPECT_TRUE(RemoveFile(path + ".new"));
            EXPECT_FALSE(PathExists(path + ".new"));
        }
    }
}

// The literal form resolves what Windows would: separators of either kind,
// doubled ones, "." and "..", never above the drive or the share, and a
// relative path against the current folder.
TEST(WidePath, PathsTakeTheLiteralFormAsWindowsWouldResolveThem) {
    wchar_t current[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(n, 2u);
    ASSERT_EQ(current[1], L':') << "the tests run on a drive";
    const std::wstring here(current, n);
    const std::wstring hereSlash = here.back() == L'\\' ? here : here + L"\\";
    const struct {
        const char* path;
        std::wstring literal;
    } cases[] = {
        {"C:\\a\\b.wlg", L"\\\\?\\C:\\a\\b.wlg"},
        {"C:/a//./b/../c.wlg", L"\\\\?\\C:\\a\\c.wlg"},
        {"C:\\a\\..\\..\\b\\", L"\\\\?\\C:\\b\\"},
        {"C:\\", L"\\\\?\\C:\\"},
        {"Z:\\share\\nul.wlg", L"\\\\?\\Z:\\share\\nul.wlg"},
        {"\\\\server\\share\\f\\x.wlg", L"\\\\?\\UNC\\server\\share\\f\\x.wlg"},
        {"//server/share/../x.wlg", L"\\\\?\\UNC\\server\\share\\x.wlg"},
        {"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
        {"\\\\?\\C:\\as\\given", L"\\\\?\\C:\\as\\given"},
        {"\\\\.\\NUL", L"\\\\.\\NUL"},
        {"D:name", L"D:name"},
        {"sub/x.wlg", L"\\\\?\\" + hereSlash + L"sub\\x.wlg"},
        {"\\top\\x.wlg", L"\\\\?\\" + here.substr(0, 2) + L"\\top\\x.wlg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(native::WidePath(c.path), c.literal);
    }
}

// A device named in place of a protocol (typed as a path, since no listing
// yields one) is no file to read, as a pipe or a device is not on POSIX.
TEST(WidePath, ADeviceIsNoProtocol) {
    std::string bytes;
    bool whole = false;
    EXPECT_FALSE(ReadWholeFile("\\\\.\\NUL", bytes));
    EXPECT_FALSE(ReadFileTail("\\\\.\\NUL", 100, bytes, whole));
    EXPECT_FALSE(ReadFileAsIs("\\\\.\\NUL", bytes));
    std::uint64_t length = 0;
    EXPECT_FALSE(PartReadFile("\\\\.\\NUL").Length(length));
    LockedFile locked;
    EXPECT_NE(locked.OpenLocked("\\\\.\\NUL", false, std::chrono::steady_clock::now()), OpenResult::Ok);
}

// An employee's program that holds its protocol open without sharing it:
// the read fails at once (the row then says the protocol cannot be read)
// instead of waiting, and a rewrite gives up at its deadline as Busy.
TEST(WidePath, AProtocolHeldWithoutSharingFailsAtOnce) {
    const LiteralFolder share(L"kavus-held-");
    LiteralFolder::Put(share.Wide() + L"\\held.wlg", "a\r\n");
    const std::string path = share.Path() + "held.wlg";
    const HANDLE held = CreateFileW(LiteralFolder::Literal(share.Wide() + L"\\held.wlg").c_str(),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string bytes;
    bool whole = false;
    EXPECT_FALSE(ReadWholeFile(path, bytes));
    EXPECT_FALSE(ReadFileTail(path, 10, bytes, whole));
    EXPECT_FALSE(PartReadFile(path).ok());
    std::vector<std::string> listed;
    ASSERT_TRUE(FindFilesWithExtension(share.Path(), ".wlg", listed));
    EXPECT_EQ(listed, std::vector<std::string>{path});
    LockedFile locked;
    EXPECT_EQ(locked.OpenLocked(path, false, std::chrono::steady_clock::now()), OpenResult::Busy);
    CloseHandle(held);
    EXPECT_EQ(locked.OpenLocked(path, false, std::chrono::steady_clock::now()), OpenResult::Ok);
}

// Any employee may give a file on the share a second name (a hard link),
// in a folder of their own: what the console wrote into it would be read
// there. A protocol or a copy with a second name is not opened for writing;
// a report at such a name goes into a new file that then takes the name,
// and the other name keeps what it had.
TEST(WidePath, AFileWithASecondNameIsNeverWrittenThrough) {
    const LiteralFolder share(L"kavus-links-");
    const auto link = [&](const wchar_t* name, const wchar_t* to) {
        return CreateHardLinkW(LiteralFolder::Literal(share.Wide() + L"\\" + name).c_str(),
                               LiteralFolder::Literal(share.Wide() + L"\\" + to).c_str(), nullptr) != 0;
    };
    LiteralFolder::Put(share.Wide() + L"\\p.wlg", "line\r\n");
    ASSERT_TRUE(link(L"elsewhere.wlg", L"p.wlg"));
    const std::string protocol = share.Path() + "p.wlg";
    LockedFile file;
    EXPECT_EQ(file.OpenLocked(protocol, false, std::chrono::steady_clock::now()), OpenResult::Link);
    EXPECT_EQ(file.OpenForReading(protocol), OpenResult::Link);
    EXPECT_EQ(file.OpenExisting(protocol), OpenResult::Link);
    EXPECT_FALSE(IsOwnSingleFile(protocol));

    LiteralFolder::Put(share.Wide() + L"\\report.csv", "old");
    ASSERT_TRUE(link(L"theirs.csv", L"report.csv"));
    int error = 0;
    std::unique_ptr<OutputFile> out = OutputFile::Create(share.Path() + "report.csv", error);
    ASSERT_NE(out, nullptr) << error;
    EXPECT_TRUE(out->Write("new"));
    EXPECT_TRUE(out->Close());
    EXPECT_EQ(LiteralFolder::Get(share.Wide() + L"\\report.csv"), "new");
    EXPECT_EQ(LiteralFolder::Get(share.Wide() + L"\\theirs.csv"), "old");
    std::vector<std::string> left;
    ASSERT_TRUE(FindFilesWithExtension(share.Path(), ".tmp", left));
    EXPECT_TRUE(left.empty());
}

// A temporary folder in a profile named in Cyrillic still has a name that
// the workbook library, which opens its files by narrow names, can use.
TEST(WidePath, TemporaryFolderOfACyrillicProfileHasAnAsciiSpelling) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring savedTmp(temp);
    const std::wstring profile = savedTmp + L"kavus-Иван-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(profile.c_str(), nullptr));
    ASSERT_EQ(_wputenv_s(L"TMP", profile.c_str()), 0);
    {
        const PrivateTempFolder folder;
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder.Path().rfind(Utf16ToCp1251(std::u16string(profile.begin(), profile.end())), 0), 0u);
        const std::string& narrow = folder.NarrowPath();
        ASSERT_FALSE(narrow.empty());
        EXPECT_TRUE(std::all_of(narrow.begin(), narrow.end(), [](char c) { return c > 0; })) << narrow;
        ASSERT_TRUE(WriteNewFile(narrow + "report.xlsx", "PK"));
        std::string bytes;
        ASSERT_TRUE(ReadFileAsIs(folder.Path() + "report.xlsx", bytes));
        EXPECT_EQ(bytes, "PK");
    }
    (void)_wputenv_s(L"TMP", savedTmp.c_str());
    // The folder went with everything in it; only the profile is left.
    EXPECT_TRUE(RemoveDirectoryW(profile.c_str()));
}
#endif

}  // namespace
}  // namespace kavus
