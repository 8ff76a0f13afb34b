#include "platform/Text1251.h"

namespace kavus {

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char c : cp1251) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            const char32_t cp = detail::kCp1251High[b - 0x80];
            AppendUtf8(out, cp == 0 ? char32_t{0xFFFD} : cp);
        }
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = detail::DecodeUtf8(utf8, pos);
        const int b = cp < 0 ? -1 : detail::Cp1251ByteOf(static_cast<char32_t>(cp));
        out += b < 0 ? '?' : static_cast<char>(static_cast<unsigned char>(b));
    }
    return out;
}

std::u16string Cp1251ToUtf16(std::string_view cp1251) {
    std::u16string out;
    out.reserve(cp1251.size());
    for (const char c : cp1251) {
        const auto b = static_cast<unsigned char>(c);
        const char32_t cp = b < 0x80 ? char32_t{b} : detail::kCp1251High[b - 0x80];
        out += static_cast<char16_t>(cp == 0 ? char32_t{0xFFFD} : cp);
    }
    return out;
}

std::string Utf16ToCp1251(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            ++i;
            out += '?';
            continue;
        }
        const int b = (u >= 0xD800 && u <= 0xDFFF) ? -1 : detail::Cp1251ByteOf(u);
        out += b < 0 ? '?' : static_cast<char>(static_cast<unsigned char>(b));
    }
    return out;
}

std::string PathToCp1251(std::string_view nativePath) {
#ifdef _WIN32
    return std::string(nativePath);
#else
    return Utf8ToCp1251(nativePath);
#endif
}

}  // namespace kavus
