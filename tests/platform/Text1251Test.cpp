#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/Text1251.h"

namespace kavus {
namespace {

// The system's own converter is the independent reference for every byte.
std::string IconvCp1251ToUtf8(const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return "<fail>";
    out.resize(out.size() - dstLeft);
    return out;
}

TEST(Text1251, EveryByteMatchesTheSystemConverter) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // unassigned
        const std::string one(1, static_cast<char>(b));
        const std::string reference = IconvCp1251ToUtf8(one);
        if (reference.empty()) GTEST_SKIP() << "iconv has no CP1251";
        SCOPED_TRACE(b);
        EXPECT_EQ(Cp1251ToUtf8(one), reference);
        EXPECT_EQ(Utf8ToCp1251(reference), one);
    }
}

TEST(Text1251, LiteralIsConvertedAtCompileTime) {
    constexpr std::string_view text = "Ёж №1"_w;
    static_assert(text.size() == 5);
    static_assert(static_cast<unsigned char>(text[0]) == 0xA8);
    static_assert(static_cast<unsigned char>(text[1]) == 0xE6);
    static_assert(static_cast<unsigned char>(text[3]) == 0xB9);
    EXPECT_EQ(Cp1251ToUtf8(text), "Ёж №1");
}

TEST(Text1251, WhatCannotBeConverted) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"character outside the code page", "a日b", "a?b"},
        {"stray continuation byte", std::string("a\x80z"), "a?z"},
        {"truncated sequence at the end", std::string("a\xD0"), "a?"},
        {"overlong form", std::string("\xC0\xAF"), "??"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251);
    }
    EXPECT_EQ(Cp1251ToUtf8(std::string("\x98")), "\xEF\xBF\xBD");
}

TEST(Text1251, PathEntersAMessageInWindows1251) {
    EXPECT_EQ(PathToCp1251("/data/Протоколы/иван.wlg"),
              std::string("/data/"_w) + std::string("Протоколы/иван.wlg"_w));
}

}  // namespace
}  // namespace kavus
