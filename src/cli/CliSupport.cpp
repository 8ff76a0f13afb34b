#include "cli/CliSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/FsPath.h"
#include "platform/Interruption.h"
#include "platform/Text1251.h"

namespace kavus::cli {

void PrintText(std::FILE* stream, std::string_view utf8) {
#ifdef _WIN32
    constexpr std::string_view kLineEnd = "\r\n";
#else
    constexpr std::string_view kLineEnd = "\n";
#endif
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 16);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        if (c == '\n') {
            out += kLineEnd;
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            // Names and file names come from the shared folder: an escape
            // sequence or a lone CR in them must not drive the terminal, so
            // the control character is shown as its picture (U+2400 + code,
            // U+2421 for DEL). No byte of a longer UTF-8 sequence is below 0x80.
            const unsigned picture = c == 0x7F ? 0x2421U : 0x2400U + c;
            out += static_cast<char>(0xE0U | (picture >> 12));
            out += static_cast<char>(0x80U | ((picture >> 6) & 0x3FU));
            out += static_cast<char>(0x80U | (picture & 0x3FU));
        } else {
            out += utf8[i];
        }
    }
    (void)PutBytes(stream, out);
}

void WriteText(std::FILE* stream, std::string_view cp1251, bool raw) {
    if (raw) {
        (void)PutBytes(stream, cp1251);
    } else {
        PrintText(stream, Cp1251ToUtf8(cp1251));
    }
}

namespace {

std::atomic<int> outputError{0};

void NoteFailure(std::FILE* stream, int error) {
    if (stream != stdout) return;
    if (IsBrokenPipe(error)) EndAsBrokenPipe();
    int none = 0;
    (void)outputError.compare_exchange_strong(none, error != 0 ? error : EIO);
}

}  // namespace

bool PutBytes(std::FILE* stream, std::string_view bytes) {
    // An empty piece may come without a buffer, which fwrite must not be given.
    if (bytes.empty()) return true;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
    NoteFailure(stream, errno);
    return false;
}

bool FlushStream(std::FILE* stream) {
    errno = 0;
    if (std::fflush(stream) == 0) return true;
    NoteFailure(stream, errno);
    return false;
}

int StandardOutputError() {
    // A write that failed inside the library's buffer leaves only the
    // stream's error mark.
    if (FlushStream(stdout) && std::ferror(stdout) != 0) NoteFailure(stdout, EIO);
    return outputError.load();
}

void WriteRows(std::FILE* stream, std::string_view cp1251, bool raw) {
    if (raw) {
        (void)PutBytes(stream, cp1251);
        return;
    }
    const std::string utf8 = Cp1251ToUtf8(cp1251);
    std::string rows;
    rows.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            rows += "\xE2\x90\x8A";  // U+240A, the picture of LF
        else
            rows += utf8[i];
    }
    PrintText(stream, rows);
}

namespace {

bool Digits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// A day the month has: the clock would move 30 February on to March.
bool ValidFields(const LocalFields& f) {
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.hour > 23 || f.minute > 59 || f.second > 59)
        return false;
    const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return f.day <= kDays[f.month - 1] + (f.month == 2 && leap ? 1 : 0);
}

}  // namespace

bool ParseNowStamp(std::string_view text, TimeValue& out) {
    if (text.size() != 14) return false;
    LocalFields f;
    if (!Digits(text, 0, 4, f.year) || !Digits(text, 4, 2, f.month) || !Digits(text, 6, 2, f.day) ||
        !Digits(text, 8, 2, f.hour) || !Digits(text, 10, 2, f.minute) || !Digits(text, 12, 2, f.second))
        return false;
    return ValidFields(f) && FromLocalFields(f, out);
}

bool IsIsoCalendarDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    LocalFields f;
    if (!Digits(text, 0, 4, f.year) || !Digits(text, 5, 2, f.month) || !Digits(text, 8, 2, f.day))
        return false;
    return ValidFields(f);
}

bool ParseIsoDate(std::string_view text, TimeValue& out) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    LocalFields f;
    if (!Digits(text, 0, 4, f.year) || !Digits(text, 5, 2, f.month) || !Digits(text, 8, 2, f.day))
        return false;
    return ValidFields(f) && FromLocalFields(f, out);
}

std::string ReadLocalDay(std::string_view option, const std::string& text, TimeValue& out) {
    if (ParseIsoDate(text, out) && FormatLocalTime(out, "%Y-%m-%d") == text) return {};
    if (IsIsoCalendarDate(text)) return std::string(option) + ": дата " + text + " вне допустимых дат";
    return std::string(option) + ": нужна дата ГГГГ-ММ-ДД, а не '" + text + "'";
}

bool ParseInteger(std::string_view text, long long& out) {
    if (text.empty()) return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && (std::isdigit(static_cast<unsigned char>(s.back())) != 0);
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string ConsoleDataFolder() {
    // The place the console's Qt gives it for application data.
#ifdef _WIN32
    if (const std::string appData = EnvironmentFolder("APPDATA"); !appData.empty())
        return appData + "\\kavus";
#else
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        return std::string(data) + "/kavus";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/.local/share/kavus";
#endif
    return std::string();
}

namespace {

std::string CreateFailureReason(const std::string& path, int errorNumber) {
    namespace fs = std::filesystem;
    fs::path folder = FsPath(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // Built by appending: GCC 12's optimiser warns falsely (-Wrestrict) on a
    // literal + temporary string at -O3.
    std::string text;
    if (!fs::exists(status)) return text.append("папки '").append(FsString(folder)).append("' нет");
    if (!fs::is_directory(status)) return text.append("'").append(FsString(folder)).append("' - не папка");
    if (errorNumber == EWOULDBLOCK) return "файл открыт для записи другой программой";
#ifdef _WIN32
    // Windows cannot tell as simply who made a link, and anyone may make a junction.
    if (errorNumber == ELOOP) return "это ссылка или точка соединения; через нее отчёт не пишется";
#else
    if (errorNumber == ELOOP) return "это ссылка, созданная другим пользователем; через нее отчёт не пишется";
#endif
    if (errorNumber != 0) return std::generic_category().message(errorNumber);
    return {};
}

}  // namespace

std::string CreateFailureText(const std::string& path, int errorNumber) {
    const std::string reason = CreateFailureReason(path, errorNumber);
    return "не удалось создать файл '" + path + "'" + (reason.empty() ? "" : ": " + reason);
}

std::string OutputNameProblem(const std::string& path) {
    // Windows drops dots and blanks at the end of a name, so "a.wlg. " is
    // a.wlg there.
    std::string_view name = path;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    constexpr std::string_view kSuffix = ".wlg";
    if (name.size() < kSuffix.size()) return {};
    const std::string_view tail = name.substr(name.size() - kSuffix.size());
    for (std::size_t i = 0; i < kSuffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kSuffix[i]) return {};
    return "'" + path + "' - имя протокола (*.wlg): отчёт или рисунок под ним не пишется";
}

}  // namespace kavus::cli
