// The panel's tail load on arbitrary files.
//
// TailStep is fixed, so the file is made long enough to need several windows:
// either the input's bytes repeated up to a length that the input chooses, or
// protocol lines generated from the input (good lines of all kinds, bad lines,
// NUL bytes, lone line feeds, a missing line end) around midnight. Checked:
//   - LoadProtocolTail gives exactly what the plain growing-window loop gives
//     (records, error text and number of passes);
//   - a window of any size holds the last lines of the file: its records and
//     its error text end the whole file's (when no NUL cuts the text);
//   - a file in time order keeps every record of today;
//   - the number of passes is bounded by the file's length.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "common/PlainTailLoad.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"

using namespace kavus;
using kavus::fuzz::Check;

namespace {

std::string g_path;

TimeValue LocalTime(int y, int mo, int d, int h, int mi) {
    TimeValue t = 0;
    FromLocalFields(LocalFields{y, mo, d, h, mi, 0}, t);
    return t;
}

// Protocol lines from pairs of input bytes; returns the time of the last line.
TimeValue GenerateLines(std::string_view recipe, std::string& out) {
    TimeValue t = LocalTime(2024, 3, 30, 20, 0);
    // Enough for several windows; more only slows the search down.
    constexpr std::size_t kMaxLength = 96 * 1024;
    for (std::size_t i = 0; i + 1 < recipe.size() && out.size() < kMaxLength; i += 2) {
        const auto b0 = static_cast<std::uint8_t>(recipe[i]);
        const auto b1 = static_cast<std::uint8_t>(recipe[i + 1]);
        if (b0 & 0x80)
            t -= TimeValue{b1 % 16} * 60;
        else
            t += TimeValue{b1} * 60;
        ProtoRecord r;
        r.status = 1 + (b0 >> 3) % 3;
        r.time = t;
        r.user = "U";
        r.project = std::string("P") + static_cast<char>('A' + b1 % 3);
        r.task = "T" + std::string(static_cast<std::size_t>((b0 >> 5) & 3) * 40, 'x');
        r.projectType = b1 % 5;
        const std::string stamp = FormatStamp(t);
        switch (b0 & 7) {
            case 4:  // five fields, twelve-digit stamp
                out += std::to_string(r.status) + ";" + stamp.substr(0, 12) + ";U;" + r.project + ";" +
                       r.task + "\r\n";
                break;
            case 5:
                out += "1;" + stamp + ";U\r\n";
                break;
            case 6:
                out += "1;2024133012000;U;P;T;1;\r\n";
                break;
            case 7:
                switch (b1 % 4) {
                    case 0:
                        out += '\0';
                        break;
                    case 1:
                        out += "2;" + stamp + ";U;P;T;0;\n";
                        break;
                    case 2:
                        out += "3;" + stamp + ";U;P;T;0;";
                        break;
                    default:
                        out += " \t \r\n";
                        break;
                }
                break;
            default:
                r.AppendLine(out);
                break;
        }
    }
    return t;
}

bool WriteProtocol(const std::string& bytes) {
    std::FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

template <typename T>
bool EndsWith(const std::vector<T>& all, const std::vector<T>& tail) {
    return tail.size() <= all.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDaylightSavingZone();
    const char* dir = std::getenv("TMPDIR");
    g_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavus-fuzz-tail-" +
             std::to_string(::getpid()) + ".wlg";
    std::atexit([] { std::remove(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::uint16_t length = in.Word();
    const std::uint16_t windowPick = in.Word();
    const std::string_view rest = in.Rest();

    std::string content;
    TimeValue now = LocalTime(2024, 3, 31, 10, 0);
    if (mode & 1) {
        now = GenerateLines(rest, content) + TimeValue{mode >> 1} * 60;
    } else if (!rest.empty()) {
        const std::size_t target = length;
        while (content.size() < target) content.append(rest.substr(0, target - content.size()));
    }
    if (!WriteProtocol(content)) return 0;

    FixedClock clock(now);
    ScopedClock useClock(clock);

    CLogParser fast, plain;
    std::string fastErrors, plainErrors;
    int fastPasses = 0, plainPasses = 0;
    const bool fastRead = LoadProtocolTail(fast, g_path, fastErrors, fastPasses);
    const bool plainRead = test::PlainLoadProtocolTail(plain, g_path, plainErrors, plainPasses);
    Check(fastRead && plainRead, "a tail load of a readable file succeeds");
    Check(fast.records == plain.records, "the tail load keeps the records of the growing windows");
    Check(fastErrors == plainErrors, "the tail load keeps the error text of its last window", fastErrors);
    Check(fastPasses == plainPasses, "the tail load counts the same passes");
    Check(fast.errorText.empty(), "the parser's error text is handed over");
    Check(static_cast<std::uint64_t>(fastPasses) <= content.size() / TailStep + 1, "passes are bounded");

    CLogParser whole;
    Check(whole.ProcessText(content.substr(0, content.find('\0'))), "the whole text is read");
    const bool hasNul = content.find('\0') != std::string::npos;

    if (!hasNul) {
        const bool ordered =
            std::is_sorted(whole.records.begin(), whole.records.end(),
                           [](const ProtoRecord& a, const ProtoRecord& b) { return a.time < b.time; });
        if (ordered) {
            const TimeValue todayStart = StartOfLocalDay(now);
            const auto today = [&](const std::vector<ProtoRecord>& rs) {
                return std::count_if(rs.begin(), rs.end(),
                                     [&](const ProtoRecord& r) { return r.time >= todayStart; });
            };
            Check(today(fast.records) == today(whole.records), "every record of today is loaded");
        }
    }

    // The panel's row after the file grew to its length from a prefix (read
    // by the refresh before), and read from scratch, is the plain load's row.
    {
        const std::size_t cut = windowPick % (content.size() + 1);
        UserEntry grown(g_path);
        if (!WriteProtocol(content.substr(0, cut))) return 0;
        (void)grown.Refresh(CurrentRowClock());
        if (!WriteProtocol(content)) return 0;
        UserEntry expected(g_path);
        expected.userName = grown.userName;
        const bool grownRead = grown.Refresh(CurrentRowClock());
        UserEntry fresh(g_path);
        const bool freshRead = fresh.Refresh(CurrentRowClock());
        DeriveCurrentState(plain.records, expected);
        UserEntry plainFresh(g_path);
        DeriveCurrentState(plain.records, plainFresh);
        const auto cells = [](const UserEntry& e) {
            return std::tuple(e.userName, e.workStart, e.projectText, e.projectStart, e.taskText);
        };
        Check(grownRead && freshRead, "the panel reads a readable protocol");
        Check(cells(grown) == cells(expected), "a row that followed the growth shows the plain load's row");
        Check(cells(fresh) == cells(plainFresh), "a new row shows the plain load's row");
    }

    const std::uint64_t windows[] = {1 + windowPick % (content.size() + 2), TailStep, content.size(),
                                     content.size() + 1, content.size() / 2 + 1};
    for (const std::uint64_t w : windows) {
        CLogParser part;
        bool wholeFile = false;
        Check(part.ReadFileTail(g_path, w, wholeFile), "a window of a readable file is read");
        Check(wholeFile == (w >= content.size()),
              "the whole-file flag tells whether the window covers the file");
        if (hasNul) continue;
        if (wholeFile) {
            Check(part.records == whole.records && part.errorText == whole.errorText,
                  "a window over the whole file reads it all");
        } else {
            Check(EndsWith(whole.records, part.records), "a window holds the file's last records");
            Check(whole.errorText.size() >= part.errorText.size() &&
                      whole.errorText.compare(whole.errorText.size() - part.errorText.size(),
                                              std::string::npos, part.errorText) == 0,
                  "a window's error text ends the file's", part.errorText);
        }
    }
    return 0;
}
