// The rewrite of a protocol on a share as Windows sees it: names that
// Windows would take for devices, objects that others planted at the names
// of its rollback copies, a second name of the file, and an employee's
// program that holds its protocol open without sharing it.

#ifdef _WIN32
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/LiteralFolder.h"
#include "platform/ContentDigest.h"
#include "platform/Text1251.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus {
namespace {

using test::LiteralFolder;

std::wstring WideOf(const std::string& cp1251) {
    const std::u16string utf16 = Cp1251ToUtf16(cp1251);
    return std::wstring(utf16.begin(), utf16.end());
}

void Append(const std::wstring& path, std::string_view bytes) {
    const HANDLE h = CreateFileW(LiteralFolder::Literal(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(h);
}

TEST(SharedFolderWindows, RewriteOfADeviceNamedProtocolStepsAroundPlantedCopies) {
    const LiteralFolder share(L"kavus-rewrite-");
    const std::wstring protocol = share.Wide() + L"\\nul.wlg";
    const std::string path = share.Path() + "nul.wlg";
    const std::string old = "1;20240305090000;nul;P;T;1;\r\n";
    LiteralFolder::Put(protocol, old);
    // A folder at the first copy's name, someone's file at the second.
    ASSERT_TRUE(CreateDirectoryW(LiteralFolder::Literal(WideOf(RollbackCopyPath(path, 0))).c_str(), nullptr));
    LiteralFolder::Put(WideOf(RollbackCopyPath(path, 1)), "not a copy of ours");
    // The client appends after the supervisor's read.
    const std::string appended = "1;20240305100000;nul;P;T;1;\r\n";
    Append(protocol, appended);

    const RewriteOutcome outcome =
        RewriteProtocolFile(path, "new\r\n", RewriteBase{true, old.size(), ContentDigest(old)});
    EXPECT_EQ(outcome.status, RewriteStatus::Done);
    EXPECT_EQ(LiteralFolder::Get(protocol), "new\r\n" + appended);
    EXPECT_NE(GetFileAttributesW(LiteralFolder::Literal(WideOf(RollbackCopyPath(path, 0))).c_str()) &
                  FILE_ATTRIBUTE_DIRECTORY,
              0u);
    EXPECT_EQ(LiteralFolder::Get(WideOf(RollbackCopyPath(path, 1))), "not a copy of ours");
    for (int slot = 2; slot < RollbackCopySlots(); ++slot)
        EXPECT_EQ(GetFileAttributesW(LiteralFolder::Literal(WideOf(RollbackCopyPath(path, slot))).c_str()),
                  INVALID_FILE_ATTRIBUTES);

    // Held by the employee's program without sharing: the save gives up and
    // leaves the protocol as it was.
    const std::string now = "new\r\n" + appended;
    const RewriteBase base{true, now.size(), ContentDigest(now)};
    {
        const ScopedProtocolLockWait wait(std::chrono::milliseconds(20));
        const HANDLE held = CreateFileW(LiteralFolder::Literal(protocol).c_str(),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(RewriteProtocolFile(path, "held\r\n", base).status, RewriteStatus::Locked);
        CloseHandle(held);
    }
    EXPECT_EQ(LiteralFolder::Get(protocol), now);

    // With a second name, which may lie in a folder of the employee's: never written.
    ASSERT_TRUE(CreateHardLinkW(LiteralFolder::Literal(share.Wide() + L"\\elsewhere.txt").c_str(),
                                LiteralFolder::Literal(protocol).c_str(), nullptr));
    EXPECT_EQ(RewriteProtocolFile(path, "linked\r\n", base).status, RewriteStatus::NotPlainFile);
    EXPECT_EQ(LiteralFolder::Get(share.Wide() + L"\\elsewhere.txt"), now);
}

}  // namespace
}  // namespace kavus
#endif
