#pragma once

// Windows-1251 is the encoding of every protocol, report and message of the
// system. Sources stay UTF-8; the _w literal converts at compile time, so a
// character that Windows-1251 cannot hold is a build error, not a '?' at run
// time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace kavus {

namespace detail {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned
// byte, 0x98.
inline constexpr std::array<char32_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Returns the Windows-1251 byte of a code point, or -1 when there is none.
constexpr int Cp1251ByteOf(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
    for (std::size_t i = 0; i < kCp1251High.size(); ++i) {
        if (kCp1251High[i] != 0 && kCp1251High[i] == cp) return static_cast<int>(0x80 + i);
    }
    return -1;
}

// Decodes one UTF-8 sequence at text[pos]; advances pos. Returns -1 on a
// malformed sequence (pos then moves past the first byte).
constexpr std::int32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return -1;
    }
    if (pos + extra >= text.size()) {
        ++pos;
        return -1;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    constexpr char32_t kMinOf[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinOf[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += extra + 1;
    return static_cast<std::int32_t>(cp);
}

// The literal's UTF-8 bytes as a template argument pack, so that every
// instance of the storage below is named by plain characters. A class-type
// template argument would be the standard form, but clang 14 crashes whenever
// it has to print such a literal (in any note of its constant evaluator, e.g.
// for a string variable initialised from one); the character-pack form is
// the GNU extension that both GCC and clang have long supported.
template <char... C>
struct Utf8Pack {
    static constexpr char kText[sizeof...(C) + 1] = {C..., '\0'};
    static constexpr std::string_view kView{kText, sizeof...(C)};
};

consteval std::size_t Cp1251Length(std::string_view utf8) {
    std::size_t pos = 0, n = 0;
    while (pos < utf8.size()) {
        const auto cp = DecodeUtf8(utf8, pos);
        if (cp < 0) throw "malformed UTF-8 in a Windows-1251 literal";
        if (Cp1251ByteOf(static_cast<char32_t>(cp)) < 0) throw "character has no Windows-1251 byte";
        ++n;
    }
    return n;
}

template <char... C>
struct Cp1251Storage {
    static constexpr std::size_t kLength = Cp1251Length(Utf8Pack<C...>::kView);
    static constexpr std::array<char, kLength + 1> kBytes = [] {
        std::array<char, kLength + 1> out{};
        std::size_t pos = 0, n = 0;
        const std::string_view v = Utf8Pack<C...>::kView;
        while (pos < v.size()) {
            const auto cp = DecodeUtf8(v, pos);
            out[n++] = static_cast<char>(static_cast<unsigned char>(Cp1251ByteOf(static_cast<char32_t>(cp))));
        }
        return out;
    }();
};

}  // namespace detail

// "Не удалось открыть файл "_w is the Windows-1251 byte string of the text.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-string-literal-operator-template"
#endif
template <typename CharT, CharT... C>
constexpr std::string_view operator""_w() {
    static_assert(std::is_same_v<CharT, char>, "a _w literal is a narrow UTF-8 string literal");
    using Storage = detail::Cp1251Storage<C...>;
    return {Storage::kBytes.data(), Storage::kLength};
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// Run-time conversions for the terminal, the UI edge and file-system paths.
// Windows-1251 -> UTF-8 is total except for the unassigned byte 0x98, which
// becomes U+FFFD. UTF-8 -> Windows-1251 turns every character without a
// Windows-1251 byte, and every malformed UTF-8 byte, into '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);
std::string Utf8ToCp1251(std::string_view utf8);

// UTF-16, the text of the Windows API's wide calls. Windows-1251 holds only
// characters of the basic plane, so one byte is one unit; the other way,
// every character without a Windows-1251 byte, a surrogate pair as one
// character, and a lone surrogate each become '?'.
std::u16string Cp1251ToUtf16(std::string_view cp1251);
std::string Utf16ToCp1251(std::u16string_view utf16);

// A path as the program holds it (UTF-8 on POSIX; Windows-1251 on Windows,
// where every system call takes it through its wide form, whatever the ANSI
// code page) turned into Windows-1251 for a message.
std::string PathToCp1251(std::string_view nativePath);

}  // namespace kavus
