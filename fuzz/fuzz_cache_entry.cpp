// The report cache's entry reader on damaged and forged entries.
//
// A protocol is made from the input and read through the cache, which
// stores its entry. The entry's bytes are then changed as the input says,
// and, when the input asks for it, its digests are made anew (the layout is
// spelt out here, as in the tests), so that the numbers inside are reached:
// a forged entry, or one that a broken disk changed together with its
// digests. The protocol may grow before the next read. Checked:
//   - the read succeeds and every number of the yield lies within its names
//     and lists, whatever the entry held (a report indexes with them), also
//     read summed: the sums and the blocks read again;
//   - an entry left as it was gives exactly what a read without the cache
//     gives, after growth too, and so does the entry then stored; summed,
//     its blocks read again and the intervals after them.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ContentDigest.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"
#include "reports/ReportCache.h"

using namespace kavus;
using kavus::fuzz::Check;

namespace {

std::string g_folder;
std::string g_path;

TimeValue LocalTime(int y, int mo, int d, int h, int mi) {
    TimeValue t = 0;
    FromLocalFields(LocalFields{y, mo, d, h, mi, 0}, t);
    return t;
}

// Protocol lines from pairs of input bytes, from time t on.
void GenerateLines(std::string_view recipe, TimeValue& t, std::string& out) {
    static const char* const names[] = {"U", "V", "", "P", "Q", "T;2", "\"q\""};
    for (std::size_t i = 0; i + 1 < recipe.size() && out.size() < 16384; i += 2) {
        const auto b0 = static_cast<std::uint8_t>(recipe[i]);
        const auto b1 = static_cast<std::uint8_t>(recipe[i + 1]);
        if (b0 & 0x80)
            t -= TimeValue{b1 % 8} * 60;
        else
            t += TimeValue{b1} * 30;
        switch ((b0 >> 4) & 7) {
            case 6:
                out += "2;xx;U\r\n";
                continue;
            case 7:
                out += b1 % 2 == 0 ? std::string("\"open;quote\r\n") : std::string(" \r\n");
                continue;
            default:
                break;
        }
        ProtoRecord r;
        r.status = 1 + b0 % 3;
        r.time = t;
        r.user = names[b1 % 2];
        r.project = names[2 + (b0 >> 2) % 3];
        r.task = names[4 + b1 % 3];
        r.projectType = (b1 >> 3) % 6;
        r.AppendLine(out);
    }
}

bool WriteBytesTo(const std::string& path, const std::string& bytes, const char* mode) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// An entry: magic, version, the path, the stamp (five numbers), two
// digests and the count of intervals; the block of 32 bytes an interval;
// the rest, which begins with the count of blocks of 256 intervals and
// their sums of 56 bytes each (the block's digest at 24); a check over all
// but the intervals.
void MakeDigestsAnew(std::string& entry, std::size_t pathSize) {
    const std::size_t headerSize = 8 + 4 + 8 + pathSize + 5 * 8 + 2 * 8 + 8;
    if (entry.size() < headerSize + 8) return;
    std::uint64_t count = 0;
    std::memcpy(&count, entry.data() + headerSize - 8, 8);
    if (count > (entry.size() - headerSize - 8) / 32) return;
    const std::size_t blockEnd = headerSize + static_cast<std::size_t>(count) * 32;
    std::uint64_t blocks = 0;
    if (entry.size() - 8 - blockEnd >= 8) std::memcpy(&blocks, entry.data() + blockEnd, 8);
    for (std::uint64_t b = 0; b < blocks && b * 256 < count; ++b) {
        const std::size_t at = blockEnd + 8 + static_cast<std::size_t>(b) * 56 + 24;
        if (at + 8 > entry.size() - 8) break;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(256, count - b * 256));
        const std::uint64_t digest = ContentDigest(
            std::string_view(entry).substr(headerSize + static_cast<std::size_t>(b) * 256 * 32, n * 32));
        std::memcpy(entry.data() + at, &digest, 8);
    }
    ContentDigester check;
    check.Add(std::string_view(entry).substr(0, headerSize));
    check.Add(std::string_view(entry).substr(blockEnd, entry.size() - 8 - blockEnd));
    const std::uint64_t value = check.Value();
    std::memcpy(entry.data() + entry.size() - 8, &value, 8);
}

using Row = std::tuple<TimeValue, std::int64_t, std::string, std::string, std::string, std::int32_t>;

std::vector<Row> Rows(const ProtocolYield& y) {
    std::vector<Row> rows;
    for (const YieldInterval& i : y.intervals)
        rows.emplace_back(i.time, i.duration, y.names[i.user], y.names[i.project], y.names[i.task],
                          i.projectType);
    return rows;
}

void CheckBounds(const ProtocolYield& y) {
    const std::size_t n = y.names.size();
    Check(y.met <= n, "the met names are among the names");
    for (const YieldInterval& i : y.intervals)
        Check(i.user < n && i.project < n && i.task < n, "an interval's names are among the names");
    for (const std::vector<std::uint32_t>* list : {&y.projects, &y.tasks, &y.users})
        for (const std::uint32_t id : *list) Check(id < n, "a list's names are among the names");
}

// A summed yield with its blocks read again, as a report reads them: the
// intervals it stands for, when every block could be read.
bool Unsummed(const ProtocolYield& y, ProtocolYield& out) {
    const std::size_t n = y.names.size();
    out = ProtocolYield{};
    out.names = y.names;
    out.lineErrors = y.lineErrors;
    bool all = true;
    if (y.summed) {
        for (const TypeSum& sum : y.summed->sums) Check(sum.user < n, "a sum's user is among the names");
        IntervalList block;
        for (std::size_t b = 0; b < y.summed->blocks.size(); ++b) {
            if (!y.summed->Fetch(b, block)) {
                all = false;
                continue;
            }
            for (const YieldInterval& i : block)
                Check(i.user < n && i.project < n && i.task < n, "a block's names are among the names");
            out.intervals.insert(out.intervals.end(), block.begin(), block.end());
        }
    }
    out.intervals.insert(out.intervals.end(), y.intervals.begin(), y.intervals.end());
    return all;
}

bool SameYield(const ProtocolYield& a, const ProtocolYield& b) {
    return Rows(a) == Rows(b) && a.lineErrors == b.lineErrors;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDaylightSavingZone();
    const char* dir = std::getenv("TMPDIR");
    g_folder = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavus-fuzz-cache-" +
               std::to_string(::getpid());
    std::filesystem::create_directories(g_folder);
    g_path = g_folder + "/p.wlg";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::uint16_t protocolBytes = in.Word();
    const std::uint8_t changes = in.Byte() % 16;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> edits;
    for (std::uint8_t k = 0; k < changes; ++k) {
        const std::uint16_t at = in.Word();
        edits.emplace_back(at, in.Byte());
    }
    const std::string_view rest = in.Rest();
    const std::size_t cut = std::min<std::size_t>(rest.size(), protocolBytes % 4096);
    const std::string_view first = rest.substr(0, cut), more = rest.substr(cut);

    std::error_code ec;
    std::filesystem::remove_all(g_folder + "/cache", ec);
    TimeValue t = LocalTime(2024, 3, 31, 0, 30);
    std::string content;
    GenerateLines(first, t, content);
    if (!WriteBytesTo(g_path, content, "wb")) return 0;
    const ReportCache cache(g_folder + "/cache");
    ProtocolYield yield;
    Check(cache.Read(g_path, yield), "the protocol is read");
    const std::string entryPath = cache.EntryPath(g_path);
    std::string entry = ReadFile(entryPath);
    if (entry.empty()) return 0;

    const std::string original = entry;
    for (const auto& [at, value] : edits) entry[at % entry.size()] = static_cast<char>(value);
    if (mode & 1) entry.resize(entry.size() - std::min<std::size_t>(entry.size(), mode >> 4));
    if (mode & 2) MakeDigestsAnew(entry, g_path.size());
    if (!WriteBytesTo(entryPath, entry, "wb")) return 0;
    if (mode & 4) {
        std::string appended;
        GenerateLines(more, t, appended);
        if (!WriteBytesTo(g_path, appended, "ab")) return 0;
    }

    CacheReadStats stats;
    ProtocolYield plain;
    const bool intact = entry == original;
    if (mode & 8) {
        // Summed, as the statistics read it.
        Check(cache.ReadSummed(g_path, yield, &stats), "the protocol is read summed through any entry");
        CheckBounds(yield);
        ProtocolYield whole;
        const bool all = Unsummed(yield, whole);
        Check(ReadProtocolYield(g_path, plain), "the protocol is read without the cache");
        if (intact) Check(all && SameYield(whole, plain), "an intact entry sums what a full read gives");
    } else {
        Check(cache.Read(g_path, yield, &stats), "the protocol is read through any entry");
        CheckBounds(yield);
        Check(ReadProtocolYield(g_path, plain), "the protocol is read without the cache");
        if (intact) Check(SameYield(yield, plain), "an intact entry gives what a full read gives");
    }
    // A forged entry may be taken as it is, and what it led to stored; the
    // next read then stands on that entry, or on a full read when it no
    // longer checks out.
    ProtocolYield again;
    Check(cache.Read(g_path, again), "the protocol is read again");
    CheckBounds(again);
    if (intact) Check(SameYield(again, plain), "the entry stored after growth gives what a full read gives");
    return 0;
}
