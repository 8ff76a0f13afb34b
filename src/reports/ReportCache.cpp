#include "reports/ReportCache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "platform/ContentDigest.h"
#include "platform/FsPath.h"
#include "platform/LockedFile.h"
#include "platform/Memory.h"
#include "platform/OutputFile.h"
#include "platform/OwnFile.h"
#include "protocol/CsvFields.h"
#include "protocol/FileReaders.h"
#include "protocol/LineScan.h"
#include "protocol/LogParser.h"
#include "protocol/ParsedLines.h"
#include "protocol/ProtoRecord.h"
#include "protocol/ProtocolRead.h"
#include "protocol/Timeline.h"

namespace kavus {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// The bytes at the start and before the old end whose digests tell a file
// that grew from one that was rewritten.
constexpr std::uint64_t kDigestSpan = 4096;

std::atomic<std::uint64_t> protocolBytesRead{0};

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
    // The settled intervals from number `base` on: a summed read leaves
    // those of the blocks before its last one in the file.
    IntervalList settled;
    std::uint64_t base = 0;
    // The settled intervals by blocks of kSummedBlock, summed.
    std::vector<SummedBlock> blocks;
    std::vector<TypeSum> sums;
    IntervalList longOnes;
    std::uint32_t met = 0;  // the names that the settled intervals meet: the first ones
    // The names of the settled intervals by kind (project, task, user), each
    // in the order of its first appearance among them.
    std::vector<std::uint32_t> lists[3];
    std::vector<RawRecord> open;  // the last record that is no presence mark, and a trailing mark
    bool anyRecord = false;
    TimeValue lastTime = 0;  // the latest time of all records
    std::string lineErrors;
    // The settled intervals in the entry's file when the entry was loaded
    // from it.
    std::uint64_t storedIntervals = 0;

    std::uint64_t SettledCount() const { return base + settled.size(); }
};

std::string_view IntervalBytes(const CompactInterval* p, std::size_t n) {
    return {reinterpret_cast<const char*>(p), n * sizeof(CompactInterval)};
}

// The summary of n intervals in time order; their sums are appended to
// sums, the long ones to longOnes.
SummedBlock SummarizeBlock(const CompactInterval* p, std::size_t n, std::vector<TypeSum>& sums,
                           IntervalList& longOnes) {
    SummedBlock b;
    b.first = p[0].time;
    b.last = p[n - 1].time;
    b.count = static_cast<std::uint32_t>(n);
    b.sumsFrom = static_cast<std::uint32_t>(sums.size());
    b.longFrom = static_cast<std::uint32_t>(longOnes.size());
    b.digest = ContentDigest(IntervalBytes(p, n));
    std::size_t at = b.sumsFrom;
    for (std::size_t k = 0; k < n; ++k) {
        const CompactInterval& i = p[k];
        b.longest = std::max(b.longest, i.duration);
        if (i.duration > kSummedLongSeconds) longOnes.push_back(i);
        // A block holds one user's work mostly, on a few types, and
        // consecutive intervals mostly share both.
        if (at < sums.size() && sums[at].user == i.user && sums[at].projectType == i.projectType) {
            sums[at].seconds += i.duration;
            continue;
        }
        at = b.sumsFrom;
        while (at < sums.size() && (sums[at].user != i.user || sums[at].projectType != i.projectType)) ++at;
        if (at == sums.size()) sums.push_back(TypeSum{i.user, i.projectType, 0});
        sums[at].seconds += i.duration;
    }
    b.sumsCount = static_cast<std::uint32_t>(sums.size() - b.sumsFrom);
    b.longCount = static_cast<std::uint32_t>(longOnes.size() - b.longFrom);
    return b;
}

// Sums the settled intervals anew from number `from` on: the block that
// holds it and all after it.
void Summarize(Entry& e, std::uint64_t from) {
    const std::size_t k = static_cast<std::size_t>(from / kSummedBlock);
    if (k < e.blocks.size()) {
        e.sums.resize(e.blocks[k].sumsFrom);
        e.longOnes.resize(e.blocks[k].longFrom);
        e.blocks.resize(k);
    }
    const std::uint64_t total = e.SettledCount();
    for (std::uint64_t at = std::uint64_t{k} * kSummedBlock; at < total; at += kSummedBlock) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kSummedBlock, total - at));
        e.blocks.push_back(SummarizeBlock(e.settled.data() + (at - e.base), n, e.sums, e.longOnes));
    }
}

bool EndsWithCrLf(std::string_view text) {
    return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

bool HasNul(std::string_view text) { return TextLength(text) != text.size(); }

std::uint64_t DigestOf(std::string_view bytes, std::uint64_t from, std::uint64_t to) {
    return ContentDigest(bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// Lines into records and error text, as the reports' reading makes them:
// a line that splits and checks out becomes a record at once, every other
// one goes through a CLogParser so that records and messages are its own.
class LineReader {
public:
    // lines: a reader of the thread's own, kept from one protocol to the
    // next (null: one of its own).
    explicit LineReader(std::vector<std::string>& names, ParsedLineReader* lines = nullptr)
        : names_(names), lines_(lines != nullptr ? *lines : own_) {
        for (std::size_t i = 0; i < names_.size(); ++i)
            ids_.emplace(names_[i], static_cast<std::uint32_t>(i));
    }

    // Forgets every name: the text is read again from its start.
    void Restart() {
        names_.clear();
        ids_.clear();
        recentValid_[0] = recentValid_[1] = recentValid_[2] = false;
    }

    // The text stays where it is while it is read: lines are cut from the
    // scan's marks, and a line that repeats the names of the line before
    // takes their numbers without a look at them. Each call may be given
    // text in memory of its own (a piece of the file): nothing of the text
    // before is looked at again.
    void Read(std::string_view text, std::vector<RawRecord>& records, std::string& errors) {
        lines_.Read(
            text,
            [&](const ProtoFieldValues& values, std::uint64_t namesRun) {
                if (namesRun != namesRun_) {
                    lineNames_[0] = Id(values.user, 0);
                    lineNames_[1] = Id(values.project, 1);
                    lineNames_[2] = Id(values.task, 2);
                    namesRun_ = namesRun;
                }
                records.push_back(RawRecord{values.time, values.status, values.projectType, lineNames_[0],
                                            lineNames_[1], lineNames_[2]});
            },
            [&](const ProtoRecord& r) {
                Add(r.time, r.status, r.projectType, r.user, r.project, r.task, records);
            },
            [&](std::string_view lineErrors) { errors += lineErrors; });
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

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
    ParsedLineReader own_;
    ParsedLineReader& lines_;
    // The numbers of the names of the lines of one run of names.
    std::uint32_t lineNames_[3] = {0, 0, 0};
    std::uint64_t namesRun_ = 0;
};

// The intervals of a normalized timeline, in its order.
void AppendIntervals(const std::vector<RawRecord>& normalized, IntervalList& out) {
    for (std::size_t i = 0; i < normalized.size(); ++i) {
        const RawRecord& r = normalized[i];
        if (r.status != Activity) continue;
        out.push_back(
            YieldInterval{r.time, ActivityDuration(normalized, i), r.user, r.project, r.task, r.projectType});
    }
}

// Calls fn for the settled intervals from `from` on whose names differ from
// the interval before: runs of one activity repeat their names.
template <class Fn>
void ForEachNameChange(const Entry& entry, std::size_t from, Fn&& fn) {
    const CompactInterval* previous = nullptr;
    for (std::size_t k = from; k < entry.settled.size(); ++k) {
        const CompactInterval& i = entry.settled[k];
        if (previous != nullptr && i.user == previous->user && i.project == previous->project &&
            i.task == previous->task)
            continue;
        previous = &i;
        fn(i);
    }
}

// Numbers the entry's names in the order its settled intervals meet them,
// those they do not meet after them in the order they had: a report then
// takes the intervals as they are. The intervals before `from` are in that
// order already and meet the first entry.met names; appended intervals meet
// names after those, so the earlier intervals keep their numbers.
void PutNamesInMeetOrder(Entry& entry, std::size_t from) {
    constexpr std::uint32_t kUnmet = ~std::uint32_t{0};
    std::vector<std::uint32_t> order(entry.names.size(), kUnmet);
    std::uint32_t met = entry.met;
    for (std::uint32_t id = 0; id < met; ++id) order[id] = id;
    bool same = true;
    const auto meet = [&](std::uint32_t id) {
        if (order[id] != kUnmet) return;
        same = same && id == met;
        order[id] = met++;
    };
    ForEachNameChange(entry, from, [&](const CompactInterval& i) {
        meet(i.user);
        meet(i.project);
        meet(i.task);
    });
    entry.met = met;
    for (std::uint32_t id = 0; id < order.size(); ++id) meet(id);
    if (same) return;
    std::vector<std::string> names(entry.names.size());
    for (std::size_t id = 0; id < order.size(); ++id) names[order[id]] = std::move(entry.names[id]);
    entry.names = std::move(names);
    for (std::size_t k = from; k < entry.settled.size(); ++k) {
        CompactInterval& i = entry.settled[k];
        i.user = order[i.user];
        i.project = order[i.project];
        i.task = order[i.task];
    }
    for (RawRecord& r : entry.open) {
        r.user = order[r.user];
        r.project = order[r.project];
        r.task = order[r.task];
    }
}

// Adds the names of the settled intervals from `from` on to the entry's lists.
void NoteLists(Entry& entry, std::size_t from) {
    std::vector<std::uint8_t> noted(entry.met, 0);  // bit k: in list k
    for (int kind = 0; kind < 3; ++kind)
        for (const std::uint32_t id : entry.lists[kind])
            noted[id] = static_cast<std::uint8_t>(noted[id] | (1u << kind));
    const auto note = [&](std::uint32_t id, int kind) {
        if ((noted[id] & (1u << kind)) != 0) return;
        noted[id] = static_cast<std::uint8_t>(noted[id] | (1u << kind));
        entry.lists[kind].push_back(id);
    };
    ForEachNameChange(entry, from, [&](const CompactInterval& i) {
        note(i.project, 0);
        note(i.task, 1);
        note(i.user, 2);
    });
}

// Adds records of later times (in time order) to the entry's timeline: what
// they settle moves into the settled intervals.
void Settle(Entry& entry, std::vector<RawRecord>&& later) {
    if (later.empty()) return;
    // The thread's own, kept for the small timelines of appended records;
    // a full read's large one goes with it.
    thread_local std::vector<RawRecord> kept;
    struct Give {
        std::vector<RawRecord>& timeline;
        ~Give() {
            if (timeline.capacity() * sizeof(RawRecord) > (std::size_t{1} << 20))
                std::vector<RawRecord>().swap(timeline);
        }
    } give{kept};
    std::vector<RawRecord>& timeline = kept;
    timeline.assign(entry.open.begin(), entry.open.end());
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
    PutNamesInMeetOrder(entry, before);
    NoteLists(entry, before);
    Summarize(entry, entry.base + before);
}

// Hands the entry's yield over; the entry is spent. With the settled
// intervals summed, only those of the open records are handed over.
void Emit(Entry&& entry, ProtocolYield& out, std::shared_ptr<SummedIntervals> summed = nullptr) {
    if (summed) {
        summed->blocks = std::move(entry.blocks);
        summed->sums = std::move(entry.sums);
        summed->longOnes = std::move(entry.longOnes);
        entry.settled.clear();
        entry.base = 0;
    }
    // The open records add at most one interval each.
    const std::size_t before = entry.settled.size();
    entry.settled.reserve(before + entry.open.size());
    std::vector<RawRecord> open = std::move(entry.open);
    NormalizeTimeline(open, true);
    AppendIntervals(open, entry.settled);
    PutNamesInMeetOrder(entry, before);
    NoteLists(entry, before);
    out.names = std::move(entry.names);
    out.intervals = std::move(entry.settled);
    out.met = entry.met;
    out.projects = std::move(entry.lists[0]);
    out.tasks = std::move(entry.lists[1]);
    out.users = std::move(entry.lists[2]);
    out.lineErrors = std::move(entry.lineErrors);
    out.summed = std::move(summed);
}

// --- the entry's file ----------------------------------------------------

constexpr char kMagic[8] = {'K', 'V', 'S', 'R', 'C', 'A', 'C', 'H'};
// 2: names in the order the settled intervals meet them, and their lists.
// 3: the intervals in a block after the header, with a digest of their own.
// 4: the intervals summed by blocks, each block with its digest.
constexpr std::uint32_t kVersion = 4;

class Writer {
public:
    explicit Writer(std::string& out) : bytes(out) { bytes.clear(); }
    std::string& bytes;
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
    // The items' bytes as they lie in memory: their members one after the
    // other, as Put would write them one by one.
    template <typename List>
    void PutArray(const List& items) {
        using T = typename List::value_type;
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
    }
};

// The settled intervals are most of an entry: they go in and out as one block.
static_assert(sizeof(CompactInterval) == 32 && offsetof(CompactInterval, duration) == 8 &&
                  offsetof(CompactInterval, user) == 16 && offsetof(CompactInterval, project) == 20 &&
                  offsetof(CompactInterval, task) == 24 && offsetof(CompactInterval, projectType) == 28,
              "an entry's intervals are their members in this order, without gaps");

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
    template <typename List>
    bool GetArray(List& items, std::size_t count, std::size_t room = 0) {
        using T = typename List::value_type;
        static_assert(std::is_trivially_copyable_v<T>);
        if (count > (bytes_.size() - pos_) / sizeof(T)) return false;
        items.reserve(count + room);
        items.resize(count);
        // An empty list has no buffer, which memcpy must not be given.
        if (count > 0) std::memcpy(items.data(), bytes_.data() + pos_, count * sizeof(T));
        pos_ += count * sizeof(T);
        return true;
    }
    // A count of items of itemSize bytes that the rest can hold.
    bool GetCount(std::uint64_t& count, std::size_t itemSize) {
        return Get(count) && count <= (bytes_.size() - pos_) / itemSize;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    std::size_t Position() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// A thread's buffer for an entry's bytes, kept from one entry to the next:
// fresh memory for every entry costs more than its bytes (zeroed pages,
// faults). One unusually large entry does not stay pinned.
std::string& EntryBuffer() {
    thread_local std::string bytes;
    return bytes;
}
void TrimEntryBuffer() {
    std::string& bytes = EntryBuffer();
    if (bytes.capacity() > (std::size_t{16} << 20)) std::string().swap(bytes);
}

// An entry's file: a header, the settled intervals as one block, and the
// rest (the blocks' sums, names, lists, open records, error text) with a
// check digest at the end. Settled intervals only ever grow at the end of
// the block, so after growth the file is written from the block's old end
// on, and its header: the bytes before stay as they are. The check covers
// header and rest, and the rest holds each block's digest: an entry mixed
// of two stores, or cut short, does not check out.
struct EntryLayout {
    std::size_t headerSize = 0;
    std::size_t blockEnd = 0;
};

// The header's bytes for a protocol's path: magic, version, the path, the
// stamp, two digests and the count of intervals.
std::size_t HeaderSizeFor(const std::string& path) {
    return sizeof kMagic + 4 + 8 + path.size() + 5 * 8 + 2 * 8 + 8;
}

void PutHeader(Writer& w, const Entry& e) {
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
    w.Put<std::uint64_t>(e.SettledCount());
}

static_assert(sizeof(SummedBlock) == 56 && sizeof(TypeSum) == 16 &&
                  std::is_trivially_copyable_v<SummedBlock> && std::is_trivially_copyable_v<TypeSum>,
              "the blocks' sums are their members in this order, without gaps");

// The blocks' sums come first, at a place a reader finds without the rest.
void PutRest(Writer& w, const Entry& e) {
    w.Put<std::uint64_t>(e.blocks.size());
    w.PutArray(e.blocks);
    w.Put<std::uint64_t>(e.sums.size());
    w.PutArray(e.sums);
    w.Put<std::uint64_t>(e.longOnes.size());
    w.PutArray(e.longOnes);
    w.Put(e.met);
    w.Put<std::uint64_t>(e.names.size());
    for (const std::string& n : e.names) w.PutText(n);
    for (const std::vector<std::uint32_t>& list : e.lists) {
        w.Put<std::uint64_t>(list.size());
        w.PutArray(list);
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
}

// The settled intervals from number `from` on (which the entry holds).
std::string_view BlockBytes(const Entry& e, std::uint64_t from) {
    const auto at = static_cast<std::size_t>(from - e.base);
    return IntervalBytes(e.settled.data() + at, e.settled.size() - at);
}

// The check over the header and the rest, which follows them.
void PutCheck(Writer& w, const EntryLayout& layout) {
    const std::string_view all(w.bytes);
    ContentDigester check;
    check.Add(all.substr(0, layout.headerSize));
    check.Add(all.substr(layout.blockEnd));
    w.Put(check.Value());
}

// The whole entry, in the thread's buffer; the entry holds all its settled
// intervals.
const std::string& Serialize(const Entry& e) {
    Writer w(EntryBuffer());
    w.bytes.reserve(256 + e.path.size() + e.lineErrors.size() + e.settled.size() * sizeof(YieldInterval) +
                    e.names.size() * 24 + e.blocks.size() * sizeof(SummedBlock) +
                    e.sums.size() * sizeof(TypeSum) + e.longOnes.size() * sizeof(YieldInterval));
    PutHeader(w, e);
    EntryLayout layout;
    layout.headerSize = w.bytes.size();
    w.bytes.append(BlockBytes(e, 0));
    layout.blockEnd = w.bytes.size();
    PutRest(w, e);
    PutCheck(w, layout);
    return w.bytes;
}

// What a store after growth writes: the header, then from the block's old
// end on (in the thread's buffer, the header first). headerSize tells where
// the second part begins.
const std::string& SerializeFromStored(const Entry& e, std::size_t& headerSize) {
    Writer w(EntryBuffer());
    const std::string_view fresh = BlockBytes(e, e.storedIntervals);
    w.bytes.reserve(256 + e.path.size() + e.lineErrors.size() + fresh.size() + e.names.size() * 24 +
                    e.blocks.size() * sizeof(SummedBlock) + e.sums.size() * sizeof(TypeSum) +
                    e.longOnes.size() * sizeof(YieldInterval));
    PutHeader(w, e);
    headerSize = w.bytes.size();
    w.bytes.append(fresh);
    EntryLayout layout{headerSize, w.bytes.size()};
    PutRest(w, e);
    PutCheck(w, layout);
    return w.bytes;
}

// A line with a record: one-digit status, a 14-digit stamp, six separators
// and CR LF, names and type empty.
constexpr std::uint64_t kShortestRecordLine = 23;
// The open records and a few more.
constexpr std::uint64_t kOpenRoom = 8;

// The intervals of an entry are read in pieces straight into its list, and
// each piece is checked while it is in the processor's cache.
constexpr std::size_t kIntervalsPerPiece = 16 * kSummedBlock;

// Times are those a stamp can have, and durations run between two of them:
// arithmetic on them cannot overflow.
bool TimeOk(TimeValue t) { return t >= kMinConvertibleTime && t <= kMaxConvertibleTime; }
bool DurationOk(std::int64_t d) { return d >= 0 && d <= kMaxConvertibleTime - kMinConvertibleTime; }

// The blocks' sums as they must be for `count` intervals whose names lie
// below met: every block full but the last, in time order, each with its
// own run of sums.
bool BlocksHold(const Entry& e, std::uint64_t count) {
    std::uint64_t intervals = 0;
    std::uint64_t sums = 0;
    std::uint64_t longOnes = 0;
    TimeValue previous = kMinConvertibleTime;
    for (std::size_t k = 0; k < e.blocks.size(); ++k) {
        const SummedBlock& b = e.blocks[k];
        const bool last = k + 1 == e.blocks.size();
        if (b.count == 0 || b.count > kSummedBlock || (!last && b.count != kSummedBlock)) return false;
        if (!TimeOk(b.first) || !TimeOk(b.last) || b.first < previous || b.last < b.first ||
            !DurationOk(b.longest) || b.sumsFrom != sums || b.sumsCount == 0 || b.sumsCount > b.count ||
            b.longFrom != longOnes || b.longCount > b.count || b.unused != 0)
            return false;
        previous = b.last;
        intervals += b.count;
        sums += b.sumsCount;
        longOnes += b.longCount;
        if (sums > e.sums.size() || longOnes > e.longOnes.size()) return false;
        TimeValue before = b.first;
        for (std::size_t i = b.longFrom; i < b.longFrom + b.longCount; ++i) {
            const CompactInterval& c = e.longOnes[i];
            if (c.user >= e.met || c.project >= e.met || c.task >= e.met || c.time < before ||
                c.time > b.last || c.duration <= kSummedLongSeconds || c.duration > b.longest)
                return false;
            before = c.time;
        }
        for (std::size_t i = b.sumsFrom; i < b.sumsFrom + b.sumsCount; ++i) {
            const TypeSum& t = e.sums[i];
            if (t.user >= e.met || t.seconds < 0 || t.seconds > std::int64_t{b.count} * b.longest)
                return false;
        }
    }
    return intervals == count && sums == e.sums.size() && longOnes == e.longOnes.size();
}

// Whether n intervals are those the block was summed from: its bounds, its
// longest, its digest, its sums and its long ones, to the byte, as
// SummarizeBlock would make them, in one pass that adds up into the stored
// sums' order instead of making them anew. The blocks hold (BlocksHold).
constexpr std::uint32_t kFewSums = 8;
std::uint64_t KeyOf(std::uint32_t user, std::int32_t projectType) {
    return (std::uint64_t{user} << 32) | static_cast<std::uint32_t>(projectType);
}

bool IsBlockOf(const CompactInterval* p, std::size_t n, const SummedBlock& b, const Entry& e) {
    if (n != b.count || p[0].time != b.first || p[n - 1].time != b.last ||
        ContentDigest(IntervalBytes(p, n)) != b.digest)
        return false;
    const TypeSum* const own = e.sums.data() + b.sumsFrom;
    const CompactInterval* const longs = e.longOnes.data() + b.longFrom;
    std::int64_t seconds[kSummedBlock];
    std::uint32_t met = 0, at = 0, longAt = 0;
    std::int64_t longest = 0;
    // The longest so far, and an interval over the summed limit is the next
    // of the block's long ones, to the byte.
    const auto longOneHolds = [&](const CompactInterval& i) {
        longest = std::max(longest, i.duration);
        if (i.duration <= kSummedLongSeconds) return true;
        if (longAt == b.longCount || std::memcmp(&i, &longs[longAt], sizeof i) != 0) return false;
        ++longAt;
        return true;
    };
    if (b.sumsCount <= kFewSums) {
        // A block of one user on a few project types mostly switches between
        // them from one interval to the next: each interval is set against
        // all of them at once, without a branch that guesses wrong half the
        // time. Its match must be one, and each met the first time the next.
        std::uint64_t keys[kFewSums];
        for (std::uint32_t j = 0; j < kFewSums; ++j) {
            keys[j] = j < b.sumsCount ? KeyOf(own[j].user, own[j].projectType) : ~std::uint64_t{0};
            seconds[j] = 0;
        }
        std::uint32_t seen = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const CompactInterval& i = p[k];
            if (!longOneHolds(i)) return false;
            const std::uint64_t key = KeyOf(i.user, i.projectType);
            std::uint32_t match = 0;
            for (std::uint32_t j = 0; j < kFewSums; ++j)
                match |= static_cast<std::uint32_t>(keys[j] == key) << j;
            if (match == 0 || (match & (match - 1)) != 0) return false;
            const auto j = static_cast<std::uint32_t>(std::countr_zero(match));
            if ((seen & match) == 0) {
                if (j != met) return false;
                seen |= match;
                ++met;
            }
            seconds[j] += i.duration;
        }
        n = 0;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const CompactInterval& i = p[k];
        if (!longOneHolds(i)) return false;
        const auto same = [&](std::uint32_t j) {
            return own[j].user == i.user && own[j].projectType == i.projectType;
        };
        if (at < met && same(at)) {
            seconds[at] += i.duration;
            continue;
        }
        at = 0;
        while (at < met && !same(at)) ++at;
        if (at == met) {
            // Met the first time: the next of the stored sums.
            if (met == b.sumsCount || !same(met)) return false;
            seconds[met++] = 0;
        }
        seconds[at] += i.duration;
    }
    if (longest != b.longest || longAt != b.longCount || met != b.sumsCount) return false;
    for (std::uint32_t j = 0; j < met; ++j)
        if (seconds[j] != own[j].seconds) return false;
    return true;
}

// Reads an entry's file: header and rest through the thread's buffer, the
// intervals into the entry's list without a copy in between; summed, only
// those of the last block, which appended intervals may fill up (the other
// ones stay in the file, summed). lengthNow, the protocol's length now,
// sizes the room for the intervals that appended records add.
bool ReadEntryFile(const OwnFile& in, const std::string& path, std::uint64_t lengthNow, bool summed,
                   Entry& e) {
    std::string& bytes = EntryBuffer();
    const std::uint64_t fileSize = in.size();
    const std::size_t headerSize = HeaderSizeFor(path);
    if (fileSize < headerSize + 8 || fileSize > kMaxReadableFileLength) return false;
    bytes.resize(headerSize);
    if (!in.ReadAt(0, bytes.data(), headerSize)) return false;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    Reader head(std::string_view(bytes).substr(sizeof kMagic));
    std::uint32_t version = 0;
    if (!head.Get(version) || version != kVersion || !head.GetText(e.path) || e.path != path) return false;
    std::uint64_t count = 0;
    if (!head.Get(e.stamp.volume) || !head.Get(e.stamp.index) || !head.Get(e.stamp.length) ||
        !head.Get(e.stamp.modified) || !head.Get(e.stamp.changed) || !head.Get(e.headDigest) ||
        !head.Get(e.tailDigest) || !head.Get(count) || !head.AtEnd())
        return false;
    if (count > (fileSize - headerSize - 8) / sizeof(YieldInterval)) return false;
    const std::size_t blockEnd = headerSize + static_cast<std::size_t>(count) * sizeof(YieldInterval);
    const auto size = static_cast<std::size_t>(fileSize);
    // Summed, only the last block's intervals are read: they lie right
    // before the rest, and both come in one read.
    e.base = summed ? count - count % kSummedBlock : 0;
    const std::uint64_t held = count - e.base;
    const std::size_t heldBytes = summed ? static_cast<std::size_t>(held) * sizeof(YieldInterval) : 0;

    // The rest first: it holds the names that the intervals' numbers are
    // checked against.
    ContentDigester whole;
    whole.Add(bytes);
    bytes.resize(size - blockEnd + heldBytes);
    if (!in.ReadAt(blockEnd - heldBytes, bytes.data(), bytes.size())) return false;
    const std::string_view all(bytes);
    std::uint64_t check = 0;
    std::memcpy(&check, all.data() + all.size() - 8, 8);
    const std::string_view rest = all.substr(heldBytes, all.size() - heldBytes - 8);
    whole.Add(rest);
    if (whole.Value() != check) return false;

    Reader r(rest);
    std::uint64_t n = 0;
    if (!r.GetCount(n, sizeof(SummedBlock)) || !r.GetArray(e.blocks, static_cast<std::size_t>(n)))
        return false;
    if (!r.GetCount(n, sizeof(TypeSum)) || !r.GetArray(e.sums, static_cast<std::size_t>(n))) return false;
    if (!r.GetCount(n, sizeof(YieldInterval)) || !r.GetArray(e.longOnes, static_cast<std::size_t>(n)))
        return false;
    if (!r.Get(e.met) || !r.GetCount(n, 8)) return false;
    e.names.resize(static_cast<std::size_t>(n));
    for (std::string& name : e.names)
        if (!r.GetText(name)) return false;
    if (e.met > e.names.size() || !BlocksHold(e, count)) return false;
    for (std::vector<std::uint32_t>& list : e.lists) {
        if (!r.GetCount(n, 4) || !r.GetArray(list, static_cast<std::size_t>(n))) return false;
        for (const std::uint32_t id : list)
            if (id >= e.met) return false;
    }
    const auto known = [&](std::uint32_t id) { return id < e.names.size(); };
    if (!r.GetCount(n, 28) || n > 2) return false;
    e.open.resize(static_cast<std::size_t>(n));
    for (RawRecord& o : e.open) {
        if (!r.Get(o.time) || !r.Get(o.status) || !r.Get(o.projectType) || !r.Get(o.user) ||
            !r.Get(o.project) || !r.Get(o.task))
            return false;
        if (!known(o.user) || !known(o.project) || !known(o.task) || !TimeOk(o.time)) return false;
    }
    std::uint8_t any = 0;
    if (!r.Get(any) || any > 1 || !r.Get(e.lastTime) || !TimeOk(e.lastTime) || !r.GetText(e.lineErrors) ||
        !r.AtEnd())
        return false;
    e.anyRecord = any == 1;

    // Room for the intervals that the open records and appended ones add:
    // growing the list later would copy it all, into memory that must be
    // faulted in afresh. Appended lines may be far shorter than the old ones
    // on average, so the room goes by the shortest line that holds a record;
    // room that stays unused costs address space, not pages.
    std::uint64_t room = kOpenRoom;
    if (lengthNow > e.stamp.length)
        room += std::min<std::uint64_t>(held + kOpenRoom, (lengthNow - e.stamp.length) / kShortestRecordLine);
    e.settled.reserve(static_cast<std::size_t>(held + room));
    e.settled.resize(static_cast<std::size_t>(held));
    if (summed && held > 0) std::memcpy(e.settled.data(), all.data(), heldBytes);
    // Every number is a name, and the names come in the order the intervals
    // meet them: each one met the first time is the next. Summed, only the
    // bounds are looked at.
    std::uint32_t met = 0;
    const auto meets = [&](std::uint32_t id) {
        if (summed) return id < e.met;
        if (id < met) return true;
        if (id != met || !known(id)) return false;
        ++met;
        return true;
    };
    TimeValue previous =
        e.base > 0 ? e.blocks[static_cast<std::size_t>(e.base / kSummedBlock) - 1].last : kMinConvertibleTime;
    std::vector<TypeSum> sums;
    IntervalList longOnes;
    for (std::size_t from = 0; from < e.settled.size(); from += kIntervalsPerPiece) {
        const std::size_t to = std::min(e.settled.size(), from + kIntervalsPerPiece);
        char* const at = reinterpret_cast<char*>(e.settled.data() + from);
        if (!summed &&
            !in.ReadAt(headerSize + from * sizeof(YieldInterval), at, (to - from) * sizeof(YieldInterval)))
            return false;
        for (std::size_t k = from; k < to; ++k) {
            const CompactInterval& i = e.settled[k];
            if (!meets(i.user) || !meets(i.project) || !meets(i.task)) return false;
            if (!TimeOk(i.time) || i.time < previous || !DurationOk(i.duration)) return false;
            previous = i.time;
        }
        // Each block as its sums say, to the byte.
        for (std::size_t k = from; k < to; k += kSummedBlock) {
            const std::size_t b = static_cast<std::size_t>(e.base / kSummedBlock) + k / kSummedBlock;
            if (!IsBlockOf(e.settled.data() + k, std::min(kSummedBlock, to - k), e.blocks[b], e))
                return false;
        }
    }
    if (!summed && met != e.met) return false;
    e.storedIntervals = count;
    return true;
}

bool LoadEntry(const std::string& file, const std::string& path, std::uint64_t lengthNow, bool summed,
               Entry& e) {
    e = Entry{};
    // An entry that someone else could have made or can read through
    // another name is not trusted.
    OwnFile in;
    const bool loaded = in.Open(file, false) && ReadEntryFile(in, path, lengthNow, summed, e);
    TrimEntryBuffer();
    if (!loaded) e = Entry{};
    return loaded;
}

// Writes an entry over the one there: a new file for every store costs the
// file system far more than the bytes (a fresh inode each time, on ext4 a
// search through its tables). A store that is cut short, or meets another
// writer or a reader, leaves bytes whose digests fail: that entry is not
// used and is built anew, as a damaged one always is. The bytes from
// headerSize on go at offset `at`, the header at the start; the file ends
// after them. Each part goes in one call at its place, without a look-up
// of the name or a seek of its own.
bool OverwriteEntry(const std::string& file, std::string_view bytes, std::size_t headerSize = 0,
                    std::uint64_t at = 0) {
    // Never through a link or another name of a file, nor into a file of
    // another account: the new entry then replaces it by name.
    OwnFile out;
    if (!out.Open(file, true)) return false;
    bool ok = true;
    if (headerSize > 0) {
        ok = out.WriteAt(at, bytes.substr(headerSize)) && out.WriteAt(0, bytes.substr(0, headerSize));
    } else {
        ok = out.WriteAt(0, bytes);
    }
    // Bytes beyond the new end would fail the check at the end, and the
    // entry would be rebuilt next time.
    const std::uint64_t end = at + bytes.size() - headerSize;
    if (ok && end < out.size()) ok = out.Truncate(end);
    return out.Close() && ok;
}

bool WriteEntry(const std::string& folder, const std::string& file, const std::string& bytes) {
    if (OverwriteEntry(file, bytes)) return true;
    std::error_code ec;
    std::filesystem::create_directories(FsPath(folder), ec);
    // A name of its own for each writer: two reports at once, or two
    // consoles of one user, may store the same protocol.
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t unique =
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^ (counter.fetch_add(1) << 20);
    const std::string temp = file + "." + std::to_string(unique) + ".tmp";
    // Only where nothing has the name, not even a link someone put there.
    if (!WriteNewFile(temp, bytes)) return false;
    if (RenameReplacing(temp, file)) return true;
    (void)RemoveFile(temp);
    return false;
}

bool StoreEntry(const std::string& folder, const std::string& file, const Entry& e) {
    const bool stored = WriteEntry(folder, file, Serialize(e));
    TrimEntryBuffer();
    return stored;
}

// Stores an entry loaded from its file and grown since: only what changed
// is written, or the whole entry when that fails.
bool StoreGrownEntry(const std::string& folder, const std::string& file, const Entry& e) {
    std::size_t headerSize = 0;
    const std::string& bytes = SerializeFromStored(e, headerSize);
    const std::uint64_t at = headerSize + e.storedIntervals * sizeof(YieldInterval);
    const bool stored = OverwriteEntry(file, bytes, headerSize, at);
    TrimEntryBuffer();
    // A summed entry holds only its last block: it cannot be written whole.
    return stored || (e.base == 0 && StoreEntry(folder, file, e));
}

// --- reading a protocol ----------------------------------------------------

void SetDigests(Entry& e, std::string_view head, std::string_view tail) {
    e.headDigest = ContentDigest(head);
    e.tailDigest = ContentDigest(tail);
}

// The text of a protocol read in full, piece by piece as the file is read:
// each piece is parsed while it is in the processor's cache, and only the
// bytes the entry's digests look at are kept of it.
class FullText final : public ProtocolPieceSink {
public:
    explicit FullText(Entry& entry) : entry_(entry), lines_(entry.names) {}

    std::vector<RawRecord> records;
    std::uint64_t length = 0;
    std::string head, tail;  // the first and the last kDigestSpan bytes
    // Bytes after the first `limit` are not taken.
    std::uint64_t limit = ~std::uint64_t{0};

    bool Take(std::string_view piece) override {
        if (piece.size() > limit - length) piece = piece.substr(0, static_cast<std::size_t>(limit - length));
        try {
            length += piece.size();
            if (head.size() < kDigestSpan)
                head.append(piece.substr(0, static_cast<std::size_t>(kDigestSpan - head.size())));
            if (piece.size() >= kDigestSpan) {
                tail.assign(piece.substr(piece.size() - static_cast<std::size_t>(kDigestSpan)));
            } else {
                tail.append(piece);
                if (tail.size() > kDigestSpan)
                    tail.erase(0, tail.size() - static_cast<std::size_t>(kDigestSpan));
            }
            lines_.Read(piece, records, entry_.lineErrors);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Restart() override {
        records.clear();
        length = 0;
        head.clear();
        tail.clear();
        entry_.lineErrors.clear();
        lines_.Restart();
    }

private:
    Entry& entry_;
    LineReader lines_;
};

// Reads the protocol in full; entry is filled for storing when storable.
bool ReadFull(const std::string& path, Entry& entry, bool& storable, CacheReadStats& stats) {
    storable = false;
    FileStamp before;
    const bool stamped = ProtocolStamp(path, before) && !RewriteLeftoversBeside(path);
    entry = Entry{};
    entry.path = path;
    // Only the text up to the first NUL is read: behind it an employee may
    // have left a hole of gigabytes (a sparse file).
    FullText read(entry);
    TextPieceBuffer buffer;
    if (!ReadProtocolText(path, read, buffer)) return false;
    buffer.Release();
    stats.bytesRead += read.length;
    SortTimeline(read.records);
    Settle(entry, std::move(read.records));

    FileStamp after;
    // All of the file as its stamp gave it: no NUL cut the text short.
    storable = stamped && (read.length == 0 || EndsWithCrLf(read.tail)) && before.length == read.length &&
               ProtocolStamp(path, after) && after == before;
    if (storable) {
        entry.stamp = before;
        SetDigests(entry, read.head, read.tail);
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
    // What reading the appended bytes needs, kept by the thread from one
    // protocol to the next: fresh memory for each one costs a thread's heap
    // its growth and faults every time, and many threads at once wait for
    // each other on the system's lock of the address space.
    struct Scratch {
        std::string head, rest, errors;
        std::vector<RawRecord> records;
        ParsedLineReader lines;
    };
    thread_local Scratch scratch;
    // One protocol that grew by much does not keep its memory pinned.
    struct Trim {
        ~Trim() {
            constexpr std::size_t kKept = std::size_t{1} << 20;
            if (scratch.rest.capacity() > kKept) std::string().swap(scratch.rest);
            if (scratch.errors.capacity() > kKept) std::string().swap(scratch.errors);
            if (scratch.records.capacity() * sizeof(RawRecord) > kKept)
                std::vector<RawRecord>().swap(scratch.records);
        }
    } trim;
    std::string& head = scratch.head;
    std::string& rest = scratch.rest;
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

    std::vector<RawRecord>& records = scratch.records;
    std::string& errors = scratch.errors;
    records.clear();
    errors.clear();
    LineReader(entry.names, &scratch.lines).Read(fresh, records, errors);
    SortTimeline(records);
    // Records that go back before the latest one read would be sorted in
    // among the old ones.
    if (!records.empty() && entry.anyRecord && records.front().time < entry.lastTime) return Extended::Full;
    if (!reader.Settled()) return Extended::Full;

    entry.lineErrors += errors;
    entry.settled.reserve(entry.settled.size() + records.size() + 2);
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

// --- pruning ---------------------------------------------------------------

enum class CacheName { Entry, Temporary, Other };

// Entries are "<16 hex digits>.kvc", a writer's temporary file that name
// followed by ".<number>.tmp"; nothing else in the folder is ours.
CacheName KindOfName(std::string_view name) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (name.size() < 20 || !std::all_of(name.begin(), name.begin() + 16, hex) ||
        name.substr(16, 4) != ".kvc")
        return CacheName::Other;
    if (name.size() == 20) return CacheName::Entry;
    const std::string_view rest = name.substr(20);
    if (rest.size() > 5 && rest.front() == '.' && rest.substr(rest.size() - 4) == ".tmp" &&
        std::all_of(rest.begin() + 1, rest.end() - 4, [](char c) { return c >= '0' && c <= '9'; }))
        return CacheName::Temporary;
    return CacheName::Other;
}

// The protocol an entry belongs to, from the entry's head; false when the
// file is no entry of this version.
bool ProtocolOfEntry(const std::filesystem::path& file, std::string& protocol) {
    std::ifstream in(file, std::ios::binary);
    char head[sizeof kMagic + 4 + 8];
    if (!in.read(head, sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
    std::uint32_t version = 0;
    std::uint64_t size = 0;
    std::memcpy(&version, head + sizeof kMagic, 4);
    std::memcpy(&size, head + sizeof kMagic + 4, 8);
    if (version != kVersion || size == 0 || size > 32768) return false;
    protocol.resize(static_cast<std::size_t>(size));
    return static_cast<bool>(in.read(protocol.data(), static_cast<std::streamsize>(size)));
}

// The folder a path lies in, with its separator; "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t end = path.find_last_not_of("/\\");
    if (end == std::string::npos) return std::string();
    const std::size_t slash = path.find_last_of("/\\", end);
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Gone means the protocol is not there while its folder, or the folder
// around that, is: a folder removed with its protocols (a test's, a
// department's) is gone too, while a share that cannot be reached, whose
// server or mount is away as a whole, keeps its entries.
bool ProtocolGone(const std::string& protocol) {
    if (PathExists(protocol)) return false;
    const std::string folder = FolderOf(protocol);
    if (folder.empty()) return false;
    if (PathExists(folder)) return true;
    const std::string around = FolderOf(folder);
    return !around.empty() && around != folder && PathExists(around);
}

constexpr const char* kPruneMark = "pruned";

}  // namespace

CachePruneResult PruneReportCache(const std::string& folder, const CachePruneRules& rules) {
    namespace fs = std::filesystem;
    CachePruneResult result;
    struct Kept {
        fs::path file;
        fs::file_time_type written;
        std::uint64_t size;
    };
    std::vector<Kept> kept;
    const fs::file_time_type now = fs::file_time_type::clock::now();
    const auto maxAge = std::chrono::hours(24) * rules.maxAgeDays;
    const auto remove = [&](const fs::path& file) {
        std::error_code ec;
        if (fs::remove(file, ec)) ++result.removed;
    };
    std::error_code ec;
    for (fs::directory_iterator it(FsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file = it->path();
        const CacheName kind = KindOfName(FsString(file.filename()));
        std::error_code fileEc;
        if (kind == CacheName::Other || !it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
        const fs::file_time_type written = it->last_write_time(fileEc);
        if (fileEc) continue;
        if (kind == CacheName::Temporary) {
            // A writer that is still at work renames its file within moments.
            if (now - written > std::chrono::hours(1)) remove(file);
            continue;
        }
        std::string protocol;
        if (now - written > maxAge || !ProtocolOfEntry(file, protocol) || ProtocolGone(protocol)) {
            remove(file);
            continue;
        }
        const std::uint64_t size = it->file_size(fileEc);
        if (!fileEc) kept.push_back(Kept{file, written, size});
    }
    // The newest entries stay, up to the size cap.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.written > b.written; });
    for (const Kept& k : kept) {
        if (result.bytesKept + k.size > rules.maxBytes) {
            remove(k.file);
            continue;
        }
        result.bytesKept += k.size;
        ++result.kept;
    }
    return result;
}

void ReportCache::PruneWhenDue() const {
    if (!enabled()) return;
    namespace fs = std::filesystem;
    try {
        const fs::path mark = FsPath(folder_) / kPruneMark;
        std::error_code ec;
        const fs::file_time_type last = fs::last_write_time(mark, ec);
        const fs::file_time_type now = fs::file_time_type::clock::now();
        if (!ec && now - last < std::chrono::hours(24) && last <= now) return;
        // A cache made now has nothing to prune: its day counts from here,
        // so that the report after the first does not go through it all.
        if (!fs::is_directory(FsPath(folder_), ec) && !fs::create_directories(FsPath(folder_), ec)) return;
        // The mark first: two reports at once prune once.
        if (ec || !std::ofstream(mark, std::ios::binary | std::ios::trunc)) return;
        fs::last_write_time(mark, now, ec);
        (void)PruneReportCache(folder_);
    } catch (const std::exception&) {
        // Pruning only saves disk space; a report goes on without it.
    }
}

std::string ReportCache::EntryPath(const std::string& protocolPath) const {
    return FsString(FsPath(folder_) / (HexDigest(protocolPath) + ".kvc"));
}

bool ReportCache::Read(const std::string& path, ProtocolYield& out, CacheReadStats* statsOut) const {
    return ReadAs(path, out, statsOut, false);
}

bool ReportCache::ReadSummed(const std::string& path, ProtocolYield& out, CacheReadStats* statsOut) const {
    return ReadAs(path, out, statsOut, true);
}

bool ReportCache::ReadAs(const std::string& path, ProtocolYield& out, CacheReadStats* statsOut,
                         bool summed) const {
    CacheReadStats stats;
    struct Count {
        const CacheReadStats& stats;
        ~Count() { protocolBytesRead.fetch_add(stats.bytesRead, std::memory_order_relaxed); }
    } count{stats};
    out = ProtocolYield{};
    // What a summed yield needs to read its blocks again.
    const auto summary = [&](const Entry& entry, const std::string& file) {
        auto s = std::make_shared<SummedIntervals>();
        s->protocol_ = path;
        s->entryFile_ = file;
        s->length_ = entry.stamp.length;
        s->headDigest_ = entry.headDigest;
        s->tailDigest_ = entry.tailDigest;
        s->met_ = entry.met;
        return s;
    };
    try {
        Entry entry;
        const std::string file = enabled() ? EntryPath(path) : std::string();
        FileStamp now;
        const bool stamped = enabled() && ProtocolStamp(path, now);
        if (enabled() && LoadEntry(file, path, stamped ? now.length : 0, summed, entry)) {
            if (stamped && now == entry.stamp && !RewriteLeftoversBeside(path)) {
                stats.how = CacheReadStats::How::Unchanged;
                Emit(std::move(entry), out, summed ? summary(entry, file) : nullptr);
                if (statsOut) *statsOut = stats;
                return true;
            }
            switch (ReadAppended(path, entry, stats)) {
                case Extended::Done:
                    stats.how = CacheReadStats::How::Appended;
                    stats.stored = StoreGrownEntry(folder_, file, entry);
                    // Summed, the intervals the file lacks are not held.
                    if (summed && !stats.stored) {
                        const std::uint64_t read = stats.bytesRead;
                        const bool ok = ReadAs(path, out, statsOut, false);
                        if (statsOut) statsOut->bytesRead += read;
                        return ok;
                    }
                    Emit(std::move(entry), out, summed ? summary(entry, file) : nullptr);
                    if (statsOut) *statsOut = stats;
                    return true;
                case Extended::Unchanged:
                    stats.how = CacheReadStats::How::Unchanged;
                    Emit(std::move(entry), out, summed ? summary(entry, file) : nullptr);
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
        // All intervals are at hand: the yield holds them.
        Emit(std::move(entry), out);
    } catch (const std::exception&) {
        // Out of memory: the protocol must not look complete.
        out = ProtocolYield{};
        if (statsOut) *statsOut = stats;
        return false;
    }
    if (statsOut) *statsOut = stats;
    return true;
}

namespace {

// The intervals of a block as it was summed, its digest and bounds checked:
// the report indexes with their names.
bool AsSummed(const SummedBlock& block, std::uint32_t met, const IntervalList& intervals) {
    if (intervals.size() != block.count ||
        ContentDigest(IntervalBytes(intervals.data(), intervals.size())) != block.digest)
        return false;
    TimeValue previous = block.first;
    for (const CompactInterval& i : intervals) {
        if (i.user >= met || i.project >= met || i.task >= met || i.time < previous || i.time > block.last ||
            i.duration < 0 || i.duration > block.longest)
            return false;
        previous = i.time;
    }
    return true;
}

bool FetchFromEntry(const std::string& file, const std::string& protocol, std::uint64_t first,
                    const SummedBlock& block, IntervalList& out) {
    OwnFile in;
    if (!in.Open(file, false)) return false;
    std::string header(HeaderSizeFor(protocol), '\0');
    if (!in.ReadAt(0, header.data(), header.size()) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
        return false;
    Reader head(std::string_view(header).substr(sizeof kMagic));
    std::uint32_t version = 0;
    std::string path;
    if (!head.Get(version) || version != kVersion || !head.GetText(path) || path != protocol) return false;
    // Later stores only add intervals after these.
    std::uint64_t count = 0;
    std::memcpy(&count, header.data() + header.size() - 8, 8);
    if (count < first + block.count) return false;
    out.resize(block.count);
    return in.ReadAt(header.size() + first * sizeof(YieldInterval), reinterpret_cast<char*>(out.data()),
                     std::size_t{block.count} * sizeof(YieldInterval));
}

// The protocol's bytes up to the length once summed, read anew: when they
// are still what they were, their settled intervals are those summed.
bool FetchFromProtocol(const std::string& protocol, std::uint64_t length, std::uint64_t headDigest,
                       std::uint64_t tailDigest, std::uint64_t first, const SummedBlock& block,
                       IntervalList& out) {
    Entry entry;
    entry.path = protocol;
    FullText read(entry);
    read.limit = length;
    TextPieceBuffer buffer;
    if (!ReadProtocolText(protocol, read, buffer)) return false;
    if (read.length != length || ContentDigest(read.head) != headDigest ||
        ContentDigest(read.tail) != tailDigest)
        return false;
    SortTimeline(read.records);
    Settle(entry, std::move(read.records));
    if (entry.settled.size() < first + block.count) return false;
    const auto from = entry.settled.begin() + static_cast<std::ptrdiff_t>(first);
    out.assign(from, from + block.count);
    return true;
}

}  // namespace

bool SummedIntervals::Fetch(std::size_t b, IntervalList& out) const {
    out.clear();
    if (b >= blocks.size()) return false;
    const SummedBlock& block = blocks[b];
    const std::uint64_t first = std::uint64_t{b} * kSummedBlock;
    try {
        if (FetchFromEntry(entryFile_, protocol_, first, block, out) && AsSummed(block, met_, out))
            return true;
        if (FetchFromProtocol(protocol_, length_, headDigest_, tailDigest_, first, block, out) &&
            AsSummed(block, met_, out))
            return true;
    } catch (const std::exception&) {
        // Out of memory: as if not there.
    }
    out.clear();
    return false;
}

std::uint64_t ReportCacheProtocolBytesRead() { return protocolBytesRead.load(); }

bool ReadProtocolYield(const std::string& path, ProtocolYield& out) { return ReportCache().Read(path, out); }

std::string DefaultReportCacheFolder() {
    // Read wide on Windows, where the ANSI code page may not spell it.
    if (EnvironmentHas("KAVUS_CACHE_DIR")) return EnvironmentFolder("KAVUS_CACHE_DIR");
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
