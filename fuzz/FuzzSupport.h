#pragma once

// What the fuzz targets share: reading parameters off the front of the input,
// prompts that answer nothing, and a check that stops the run with a message
// (libFuzzer then keeps the input as a crash). The report file in memory is
// the tests' own (common/FillingReportFile.h), which needs no test framework.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Prompts.h"
#include "reports/ReportRun.h"

namespace kavus::fuzz {

// Local time with daylight saving, so that the stamps of the changeover hours
// are reached too.
inline void UseDaylightSavingZone() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "detail (%zu bytes): ", detail.size());
        for (const char c : detail.substr(0, 400)) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x20 && b < 0x7F)
                std::fputc(b, stderr);
            else
                std::fprintf(stderr, "\\x%02X", b);
        }
        std::fputc('\n', stderr);
    }
    std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) Fail(what, detail);
}

// Takes parameters off the front of the input; what is left is the text.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t Word() {
        const std::uint16_t hi = Byte();
        return static_cast<std::uint16_t>((hi << 8) | Byte());
    }
    std::string_view Rest() const {
        return pos_ < size_ ? std::string_view(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_)
                            : std::string_view();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Every window answered at once; what would be shown is counted.
class SilentPrompts final : public ReportPrompts {
public:
    int messages = 0;
    int texts = 0;
    MessageAnswer ShowMessage(const std::string&, MessageIcon, MessageButtons) override {
        ++messages;
        return MessageAnswer::No;
    }
    void ShowText(const std::string&, const std::string&) override { ++texts; }
    bool AskSaveAsPath(const SaveAsRequest&, std::string&) override { return false; }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
    bool AskUsageStatisticsParams(const std::vector<std::string>&, UsageStatisticsParams&) override {
        return false;
    }
    bool AskConsolidatedParams(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::vector<std::string>&, ConsolidatedParams&) override {
        return false;
    }
};

// Report lines as they stand in the file: cut at CR LF; the last piece (the
// totals line, written without a line end) is kept too.
inline std::vector<std::string_view> CutLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t q = text.find("\r\n", p);
        if (q == std::string_view::npos) {
            lines.push_back(text.substr(p));
            break;
        }
        lines.push_back(text.substr(p, q - p));
        p = q + 2;
    }
    return lines;
}

// A duration cell: "H:M" with H >= 1 and M < 60, or "M" with M < 60 (as the
// hours-and-minutes forms write it). False for anything else.
inline bool ParseHoursMinutes(std::string_view cell, std::int64_t& minutes) {
    const auto number = [](std::string_view t, std::int64_t& v) {
        if (t.empty() || t.size() > 15) return false;
        v = 0;
        for (const char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        return t.size() == 1 || t[0] != '0';
    };
    const std::size_t colon = cell.find(':');
    std::int64_t h = 0, m = 0;
    if (colon == std::string_view::npos) {
        if (!number(cell, m) || m >= 60) return false;
        minutes = m;
        return true;
    }
    if (!number(cell.substr(0, colon), h) || h < 1 || !number(cell.substr(colon + 1), m) || m >= 60)
        return false;
    minutes = h * 60 + m;
    return true;
}

inline bool ParseMinutes(std::string_view cell, std::int64_t& minutes) {
    if (cell.empty() || cell.size() > 18) return false;
    minutes = 0;
    for (const char c : cell) {
        if (c < '0' || c > '9') return false;
        minutes = minutes * 10 + (c - '0');
    }
    return true;
}

}  // namespace kavus::fuzz
