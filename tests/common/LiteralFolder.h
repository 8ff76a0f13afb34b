#pragma once

// Windows only: a fresh folder under the temporary folder for one test,
// named by the literal form of the wide calls ("\\?\C:\..."), so that the
// names made in it need not be ones Windows would take otherwise (nul.wlg,
// a name ending in a dot, a path deeper than MAX_PATH); removed with
// everything in it when the object goes.

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Text1251.h"

namespace kavus::test {

// A wide text as the program holds it, in Windows-1251.
inline std::string Cp1251Of(const std::wstring& wide) {
    return Utf16ToCp1251(std::u16string(wide.begin(), wide.end()));
}

class LiteralFolder {
public:
    explicit LiteralFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH];
        const DWORD n = GetTempPathW(MAX_PATH, temp);
        EXPECT_GT(n, 0u);
        folder_ = std::wstring(temp, n) + name + std::to_wstring(GetCurrentProcessId());
        EXPECT_TRUE(CreateDirectoryW(Literal(folder_).c_str(), nullptr));
    }
    // The folder's own name in the path of a share: the Windows checks give
    // the drive C: the name \\kavus-server\c (KAVUS_TEST_UNC_C) too. Empty
    // when they did not.
    std::string UncPath() const {
        const wchar_t* unc = _wgetenv(L"KAVUS_TEST_UNC_C");
        if (unc == nullptr || folder_.size() < 3 || (folder_[0] != L'C' && folder_[0] != L'c') ||
            folder_.compare(1, 2, L":\\") != 0)
            return std::string();
        return Cp1251Of(unc) + Cp1251Of(folder_.substr(2)) + "\\";
    }
    ~LiteralFolder() { RemoveTree(Literal(folder_)); }
    LiteralFolder(const LiteralFolder&) = delete;
    LiteralFolder& operator=(const LiteralFolder&) = delete;

    static std::wstring Literal(const std::wstring& path) { return L"\\\\?\\" + path; }
    const std::wstring& Wide() const { return folder_; }
    // With the trailing separator, in Windows-1251, as the program holds it.
    std::string Path() const { return Cp1251Of(folder_) + "\\"; }

    // A folder below this one, through as many levels as it takes to pass `length` characters.
    std::wstring Deep(std::size_t length) const {
        std::wstring deep = folder_;
        while (deep.size() <= length) {
            deep += L"\\folder-of-the-department";
            EXPECT_TRUE(CreateDirectoryW(Literal(deep).c_str(), nullptr));
        }
        return deep;
    }
    static void Put(const std::wstring& path, std::string_view bytes) {
        const HANDLE h = CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        CloseHandle(h);
    }
    static std::string Get(const std::wstring& path) {
        const HANDLE h = CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
        char buf[256];
        DWORD got = 0;
        const bool ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
        CloseHandle(h);
        return ok ? std::string(buf, got) : "(cannot read)";
    }

private:
    static void RemoveTree(const std::wstring& literal) {
        WIN32_FIND_DATAW data;
        const HANDLE h = FindFirstFileW((literal + L"\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(literal + L"\\" + name);
                else
                    DeleteFileW((literal + L"\\" + name).c_str());
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        RemoveDirectoryW(literal.c_str());
    }

    std::wstring folder_;
};

}  // namespace kavus::test
