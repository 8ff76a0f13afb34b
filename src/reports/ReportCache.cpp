#include "reports/ReportCache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/ContentDigest.h"
#include "platform/FsPath.h"
#include "platform/LockedFile.h"
#include "protocol/CsvFields.h"
#include "protocol/FileReaders.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"
#include "protocol/ProtocolRead.h"
#include "protocol/Timeline.h"

namespace kavus {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// The bytes at the start and before the old end whose digests tell a file
// that grew from one that was rewritten.
constexpr std::uint64_t kDigestSpan = 4096;

// A protocol line that parsed, its names numbers in the entry's list.
struct RawRecord {
    TimeValue time = 0;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    std::uint32_t user = 0, project = 0, task = 0;
};

// What the cache keeps of one protocol.
struct Entry {
    std::string path;
    FileStamp stamp;  // length: the bytes the entry covers
    std::uint64_t headDigest = 0;
    std::uint64_t tailDigest = 0;
    std::vector<std::string> names;
    std::vector<YieldInterval> settled;
    std::vector<RawRecord> open;  // the last record that is no presence mark, and a trailing mark
    bool anyRecord = false;
    TimeValue lastTime = 0;  // the latest time of all records
    std::string lineErrors;
};

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

bool HasNul(std::string_view text) { return std::memchr(text.data(), '\0', text.size()) != nullptr; }

std::uint64_t DigestOf(std::string_view bytes, std::uint64_t from, std::uint64_t to) {
    return ContentDigest(bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// Lines into records and error text, as the reports' reading makes them:
// a line that splits and checks out becomes a record at once, every other
// one goes through a CLogParser so that records and messages are its own.
class LineReader {
public:
    explicit LineReader(std::vector<std::string>& names) : names_(names) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            ids_.emplace(names_[i], static_cast<std::uint32_t>(i));
    }

    void Read(std::string_view text, std::vector<RawRecord>& records, std::string& errors) {
        for (std::size_t p = 0; p < text.size();) {
            std::size_t q = FindLineEnd(text, p);
            if (q == kNone) q = text.size();
            const std::string_view line = TrimBlanks(text.substr(p, q - p));
            if (!line.empty()) ReadLine(line, records, errors);
            p = q + 2;
        }
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    void ReadLine(std::string_view line, std::vector<RawRecord>& records, std::string& errors) {
        if (const std::vector<std::string_view>* fields = general_.SplitLine(line)) {
            if (ParseFieldValues(*fields, values_, message_, converter_)) {
                Add(values_.time, values_.status, values_.projectType, values_.user, values_.project,
                    values_.task, records);
                return;
            }
        }
        general_.ParseLine(line);
        for (const ProtoRecord& r : general_.records)
            Add(r.time, r.status, r.projectType, r.user, r.project, r.task, records);
        general_.records.clear();
        errors += general_.errorText;
        general_.errorText.clear();
    }

    void Add(TimeValue time, std::int32_t status, std::int32_t projectType, std::string_view user,
             std::string_view project, std::string_view task, std::vector<RawRecord>& records) {
        records.push_back(RawRecord{time, status, projectType, Id(user, 0), Id(project, 1), Id(task, 2)});
    }

    // Consecutive lines mostly repeat their names.
    std::uint32_t Id(std::string_view name, int field) {
        if (recentValid_[field] && names_[recent_[field]] == name) return recent_[field];
        const auto it = ids_.find(name);
        std::uint32_t id;
        if (it != ids_.end()) {
            id = it->second;
        } else {
            id = static_cast<std::uint32_t>(names_.size());
            names_.emplace_back(name);
            ids_.emplace(names_.back(), id);
        }
        recent_[field] = id;
        recentValid_[field] = true;
        return id;
    }

    std::vector<std::string>& names_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
    std::uint32_t recent_[3] = {0, 0, 0};
    bool recentValid_[3] = {false, false, false};
    CLogParser general_;
    LocalTimeConverter converter_;
    ProtoFieldValues values_;
    std::string message_;
};

// The intervals of a normalized timeline, in its order.
void AppendIntervals(const std::vector<RawRecord>& normalized, std::vector<YieldInterval>& out) {
    for (std::size_t i = 0; i < normalized.size(); ++i) {
        const RawRecord& r = normalized[i];
        if (r.status != Activity) continue;
        out.push_back(
            YieldInterval{r.time, ActivityDuration(normalized, i), r.user, r.project, r.task, r.projectType});
    }
}

// Adds records of later times (in time order) to the entry's timeline: what
// they settle moves into the settled intervals.
void Settle(Entry& entry, std::vector<RawRecord>&& later) {
    if (later.empty()) return;
    std::vector<RawRecord> timeline = std::move(entry.open);
    timeline.insert(timeline.end(), later.begin(), later.end());
    std::size_t last = kNone;
    for (std::size_t i = timeline.size(); i-- > 0;) {
        if (timeline[i].status != Presence) {
            last = i;
            break;
        }
    }
    std::vector<RawRecord> open;
    if (last != kNone) open.push_back(timeline[last]);
    if (timeline.back().status == Presence) open.push_back(timeline.back());
    entry.anyRecord = true;
    entry.lastTime = timeline.back().time;

    NormalizeTimeline(timeline, true);
    const std::size_t before = entry.settled.size();
    AppendIntervals(timeline, entry.settled);
    // The last record that is no presence mark ends the timeline, or only a
    // trailing mark follows it: an activity there has no settled end yet.
    if (last != kNone && open.front().status == Activity && entry.settled.size() > before)
        entry.settled.pop_back();
    entry.open = std::move(open);
}

void Emit(const Entry& entry, ProtocolYield& out) {
    out.names = entry.names;
    out.intervals = entry.settled;
    std::vector<RawRecord> open = entry.open;
    NormalizeTimeline(open, true);
    AppendIntervals(open, out.intervals);
    out.lineErrors = entry.lineErrors;
}

// --- the entry's file ----------------------------------------------------

constexpr char kMagic[8] = {'K', 'V', 'S', 'R', 'C', 'A', 'C', 'H'};
constexpr std::uint32_t kVersion = 1;

class Writer {
public:
    std::string bytes;
    template <typename T>
    void Put(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    void PutText(std::string_view text) {
        Put<std::uint64_t>(text.size());
        bytes.append(text);
    }
};

// Every length and number is checked against what is there: the file is
// ours, but a broken disk or another program may have left anything.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool Get(T& value) {
        if (bytes_.size() - pos_ < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool GetText(std::string& text) {
        std::uint64_t size = 0;
        if (!Get(size) || size > bytes_.size() - pos_) return false;
        text.assign(bytes_.data() + pos_, static_cast<std::size_t>(size));
        pos_ += static_cast<std::size_t>(size);
        return true;
    }
    // A count of items of itemSize bytes that the rest can hold.
    bool GetCount(std::uint64_t& count, std::size_t itemSize) {
        return Get(count) && count <= (bytes_.size() - pos_) / itemSize;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

std::string Serialize(const Entry& e) {
    Writer w;
    w.bytes.append(kMagic, sizeof kMagic);
    w.Put(kVersion);
    w.PutText(e.path);
    w.Put(e.stamp.volume);
    w.Put(e.stamp.index);
    w.Put(e.stamp.length);
    w.Put(e.stamp.modified);
    w.Put(e.stamp.changed);
    w.Put(e.headDigest);
    w.Put(e.tailDigest);
    w.Put<std::uint64_t>(e.names.size());
    for (const std::string& n : e.names) w.PutText(n);
    w.Put<std::uint64_t>(e.settled.size());
    for (const YieldInterval& i : e.settled) {
        w.Put(i.time);
        w.Put(i.duration);
        w.Put(i.user);
        w.Put(i.project);
        w.Put(i.task);
        w.Put(i.projectType);
    }
    w.Put<std::uint64_t>(e.open.size());
    for (const RawRecord& r : e.open) {
        w.Put(r.time);
        w.Put(r.status);
        w.Put(r.projectType);
        w.Put(r.user);
        w.Put(r.project);
        w.Put(r.task);
    }
    w.Put<std::uint8_t>(e.anyRecord ? 1 : 0);
    w.Put(e.lastTime);
    w.PutText(e.lineErrors);
    w.Put(ContentDigest(w.bytes));
    return std::move(w.bytes);
}

bool Deserialize(std::string_view bytes, const std::string& path, Entry& e) {
    if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    std::uint64_t check = 0;
    std::memcpy(&check, bytes.data() + bytes.size() - 8, 8);
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    if (ContentDigest(body) != check) return false;
    Reader r(body.substr(sizeof kMagic));
    std::uint32_t version = 0;
    if (!r.Get(version) || version != kVersion || !r.GetText(e.path) || e.path != path) return false;
    if (!r.Get(e.stamp.volume) || !r.Get(e.stamp.index) || !r.Get(e.stamp.length) ||
        !r.Get(e.stamp.modified) || !r.Get(e.stamp.changed) || !r.Get(e.headDigest) || !r.Get(e.tailDigest))
        return false;
    std::uint64_t count = 0;
    if (!r.GetCount(count, 8)) return false;
    e.names.resize(static_cast<std::size_t>(count));
    for (std::string& n : e.names)
        if (!r.GetText(n)) return false;
    const auto known = [&](std::uint32_t id) { return id < e.names.size(); };
    if (!r.GetCount(count, 32)) return false;
    e.settled.resize(static_cast<std::size_t>(count));
    for (YieldInterval& i : e.settled) {
        if (!r.Get(i.time) || !r.Get(i.duration) || !r.Get(i.user) || !r.Get(i.project) || !r.Get(i.task) ||
            !r.Get(i.projectType))
            return false;
        if (!known(i.user) || !known(i.project) || !known(i.task)) return false;
    }
    if (!r.GetCount(count, 28) || count > 2) return false;
    e.open.resize(static_cast<std::size_t>(count));
    for (RawRecord& o : e.open) {
        if (!r.Get(o.time) || !r.Get(o.status) || !r.Get(o.projectType) || !r.Get(o.user) ||
            !r.Get(o.project) || !r.Get(o.task))
            return false;
        if (!known(o.user) || !known(o.project) || !known(o.task)) return false;
    }
    std::uint8_t any = 0;
    if (!r.Get(any) || any > 1 || !r.Get(e.lastTime) || !r.GetText(e.lineErrors) || !r.AtEnd()) return false;
    e.anyRecord = any == 1;
    return true;
}

bool LoadEntry(const std::string& file, const std::string& path, Entry& e) {
    std::string bytes;
    if (!ReadFileAsIs(file, bytes)) return false;
    e = Entry{};
    if (Deserialize(bytes, path, e)) return true;
    e = Entry{};
    return false;
}

bool StoreEntry(const std::string& folder, const std::string& file, const Entry& e) {
    std::error_code ec;
    std::filesystem::create_directories(FsPath(folder), ec);
    // A name of its own for each writer: two reports at once, or two
    // consoles of one user, may store the same protocol.
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t unique =
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ (counter.fetch_add(1) << 20);
    const std::string temp = file + "." + std::to_string(unique) + ".tmp";
    const std::string bytes = Serialize(e);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            (void)RemoveFile(temp);
            return false;
        }
    }
    if (RenameReplacing(temp, file)) return true;
    (void)RemoveFile(temp);
    return false;
}

// --- reading a protocol ----------------------------------------------------

void SetDigests(Entry& e, std::string_view head, std::string_view tail) {
    e.headDigest = ContentDigest(head);
    e.tailDigest = ContentDigest(tail);
}

// Reads the protocol in full; entry is filled for storing when storable.
bool ReadFull(const std::string& path, Entry& entry, bool& storable, CacheReadStats& stats) {
    storable = false;
    FileStamp before;
    const bool stamped = ProtocolStamp(path, before) && !RewriteLeftoversBeside(path);
    std::string bytes;
    bool wholeFile = true;
    if (!ReadProtocolBytes(path, kWholeProtocol, bytes, wholeFile)) return false;
    stats.bytesRead += bytes.size();
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    const std::string_view text(bytes.data(),
                                nul == nullptr
                                    ? bytes.size()
                                    : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
    entry = Entry{};
    entry.path = path;
    std::vector<RawRecord> records;
    LineReader(entry.names).Read(text, records, entry.lineErrors);
    SortTimeline(records);
    Settle(entry, std::move(records));

    FileStamp after;
    storable = stamped && nul == nullptr && (bytes.empty() || EndsWithCrLf(bytes)) &&
               before.length == bytes.size() && ProtocolStamp(path, after) && after == before;
    if (storable) {
        entry.stamp = before;
        const std::string_view all(bytes);
        const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestSpan, all.size()));
        SetDigests(entry, all.substr(0, span), all.substr(all.size() - span));
    }
    return true;
}

enum class Extended { Done, Unchanged, Full };

// Reads what was appended to the entry's protocol and adds it to the entry.
Extended ReadAppended(const std::string& path, Entry& entry, CacheReadStats& stats) {
    ProtocolPartReader reader;
    if (!reader.Open(path)) return Extended::Full;
    FileStamp stamp = reader.Stamp();
    const std::uint64_t old = entry.stamp.length;
    if (!stamp.SameFile(entry.stamp) || stamp.length <= old) return Extended::Full;

    const std::uint64_t span = std::min(kDigestSpan, old);
    std::string head, rest;
    if (!reader.Read(0, std::min(kDigestSpan, stamp.length), head) ||
        !reader.Read(old - span, stamp.length, rest))
        return Extended::Full;
    stats.bytesRead += head.size() + rest.size();
    if (DigestOf(head, 0, span) != entry.headDigest || DigestOf(rest, 0, span) != entry.tailDigest)
        return Extended::Full;
    std::string_view fresh = std::string_view(rest).substr(static_cast<std::size_t>(span));
    if (HasNul(fresh)) return Extended::Full;
    if (!EndsWithCrLf(fresh)) {
        // A line that a client is still writing waits for the next read; a
        // file that ends without a line end is read in full (and not kept).
        if (!reader.GrewSinceOpen()) return Extended::Full;
        const std::size_t crlf = fresh.rfind("\r\n");
        fresh = fresh.substr(0, crlf == kNone ? 0 : crlf + 2);
        if (fresh.empty()) return Extended::Unchanged;
    }

    std::vector<RawRecord> records;
    std::string errors;
    LineReader(entry.names).Read(fresh, records, errors);
    SortTimeline(records);
    // Records that go back before the latest one read would be sorted in
    // among the old ones.
    if (!records.empty() && entry.anyRecord && records.front().time < entry.lastTime) return Extended::Full;
    if (!reader.Settled()) return Extended::Full;

    entry.lineErrors += errors;
    Settle(entry, std::move(records));
    stamp.length = old + fresh.size();
    entry.stamp = stamp;
    const std::string_view now(rest);
    const std::size_t end = static_cast<std::size_t>(span) + fresh.size();
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestSpan, stamp.length));
    SetDigests(entry, std::string_view(head).substr(0, std::min<std::size_t>(head.size(), tail)),
               now.substr(end - tail, tail));
    return Extended::Done;
}

std::string HexDigest(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t v = ContentDigest(text);
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 15];
    return out;
}

}  // namespace

std::string ReportCache::EntryPath(const std::string& protocolPath) const {
    return FsString(FsPath(folder_) / (HexDigest(protocolPath) + ".kvc"));
}

bool ReportCache::Read(const std::string& path, ProtocolYield& out, CacheReadStats* statsOut) const {
    CacheReadStats stats;
    out = ProtocolYield{};
    try {
        Entry entry;
        const std::string file = enabled() ? EntryPath(path) : std::string();
        if (enabled() && LoadEntry(file, path, entry)) {
            FileStamp now;
            if (ProtocolStamp(path, now) && now == entry.stamp && !RewriteLeftoversBeside(path)) {
                stats.how = CacheReadStats::How::Unchanged;
                Emit(entry, out);
                if (statsOut) *statsOut = stats;
                return true;
            }
            switch (ReadAppended(path, entry, stats)) {
                case Extended::Done:
                    stats.how = CacheReadStats::How::Appended;
                    stats.stored = StoreEntry(folder_, file, entry);
                    Emit(entry, out);
                    if (statsOut) *statsOut = stats;
                    return true;
                case Extended::Unchanged:
                    stats.how = CacheReadStats::How::Unchanged;
                    Emit(entry, out);
                    if (statsOut) *statsOut = stats;
                    return true;
                case Extended::Full:
                    break;
            }
        }
        bool storable = false;
        stats.how = CacheReadStats::How::Full;
        if (!ReadFull(path, entry, storable, stats)) {
            if (statsOut) *statsOut = stats;
            return false;
        }
        if (enabled() && storable) stats.stored = StoreEntry(folder_, file, entry);
        Emit(entry, out);
    } catch (const std::exception&) {
        // Out of memory: the protocol must not look complete.
        out = ProtocolYield{};
        if (statsOut) *statsOut = stats;
        return false;
    }
    if (statsOut) *statsOut = stats;
    return true;
}

bool ReadProtocolYield(const std::string& path, ProtocolYield& out) { return ReportCache().Read(path, out); }

std::string DefaultReportCacheFolder() {
    if (const char* own = std::getenv("KAVUS_CACHE_DIR")) return own;
#ifdef _WIN32
    if (const std::string local = EnvironmentFolder("LOCALAPPDATA"); !local.empty())
        return local + "\\kavus\\cache";
    return std::string();
#else
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
        return (std::filesystem::path(xdg) / "kavus").string();
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return (std::filesystem::path(home) / ".cache" / "kavus").string();
    return std::string();
#endif
}

}  // namespace kavus
