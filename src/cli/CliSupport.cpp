#include "cli/CliSupport.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>

#include "platform/Text1251.h"

namespace kavus::cli {

bool Arguments::Has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::optional<std::string> Arguments::Get(const std::string& option) const {
    const auto it = options.find(option);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

Arguments ParseArguments(int argc, char** argv, int first, const std::vector<std::string>& takesValue) {
    Arguments args;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            const std::string name = a.substr(2);
            if (std::find(takesValue.begin(), takesValue.end(), name) != takesValue.end()) {
                if (i + 1 >= argc) {
                    args.error = "option --" + name + " needs a value";
                    return args;
                }
                args.options[name] = argv[++i];
            } else {
                args.flags.push_back(name);
            }
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}

void WriteText(std::FILE* stream, std::string_view cp1251, bool raw) {
    if (raw) {
        std::fwrite(cp1251.data(), 1, cp1251.size(), stream);
    } else {
        const std::string utf8 = Cp1251ToUtf8(cp1251);
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
    }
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

bool ValidFields(const LocalFields& f) {
    return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour <= 23 && f.minute <= 59 &&
           f.second <= 59;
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

bool ParseIsoDate(std::string_view text, TimeValue& out) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    LocalFields f;
    if (!Digits(text, 0, 4, f.year) || !Digits(text, 5, 2, f.month) || !Digits(text, 8, 2, f.day)) return false;
    return ValidFields(f) && FromLocalFields(f, out);
}

bool ParseInteger(std::string_view text, long long& out) {
    if (text.empty()) return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && (std::isdigit(static_cast<unsigned char>(s.back())) != 0);
}

}  // namespace kavus::cli
