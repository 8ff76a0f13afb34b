// Gathering the intervals of every protocol of the panel's list.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>

#include "panel/UserEntryList.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"
#include "protocol/ProtocolRead.h"
#include "protocol/Timeline.h"
#include "reports/IntervalStore.h"
#include "reports/ReportCache.h"

namespace kavus {

namespace {

// Calls fn(record, duration) for every Activity record of a loaded parser, in
// time order.
template <typename Fn>
void ForEachActivity(CLogParser& parser, Fn&& fn) {
    parser.SortByTime();
    for (std::size_t i = 0; i < parser.records.size(); ++i) {
        const ProtoRecord& r = parser.records[i];
        if (r.status == Activity) fn(r, parser.GetActivityDuration(i));
    }
}

void AppendOpenFailure(const std::string& path, IntervalStore& out) {
    out.loadErrors += "Не удалось открыть файл "_w;
    out.loadErrors += PathToCp1251(path);
    out.loadErrors += "\r\n";
}

void AppendLineErrors(const std::string& path, const std::string& errors, IntervalStore& out) {
    if (errors.empty()) return;
    out.loadErrors += PathToCp1251(path);
    out.loadErrors += "\r\n";
    out.loadErrors += AbnormalEndNotice();
    out.loadErrors += "\r\n";
    out.loadErrors += errors;
}

// The names of one protocol, numbered in the order they were first met. A
// protocol holds a few dozen distinct names over many thousand lines, so
// a line's names are looked up, never stored.
class ProtocolNames {
public:
    void Clear() {
        bytes_.clear();
        spans_.clear();
        std::fill(slots_.begin(), slots_.end(), 0u);
        for (Recent& r : recent_) r = Recent{};
    }

    std::size_t size() const { return spans_.size(); }
    std::string_view Name(NameId id) const { return {bytes_.data() + spans_[id].offset, spans_[id].size}; }

    // field: 0 user, 1 project, 2 task. Consecutive lines mostly repeat the
    // user and often the project and task, so each field first compares with
    // its previous name.
    NameId Intern(std::string_view name, int field) {
        Recent& recent = recent_[field];
        if (recent.valid && name.size() == recent.size &&
            SameBytes(name.data(), bytes_.data() + recent.offset, name.size()))
            return recent.id;
        const NameId id = Lookup(name);
        recent = Recent{true, id, spans_[id].offset, spans_[id].size};
        return id;
    }

private:
    struct Span {
        std::size_t offset;
        std::size_t size;
        std::uint64_t hash;
    };
    struct Recent {
        bool valid = false;
        NameId id = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    // Names are a few dozen bytes: compared eight at a time in place, not by
    // a library call.
    static bool SameBytes(const char* a, const char* b, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        for (; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    static std::uint64_t Hash(std::string_view name) {
        constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = name.size() * kMul;
        std::size_t i = 0;
        for (; i + 8 <= name.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, name.data() + i, 8);
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        }
        std::uint64_t w = 0;
        if (i < name.size()) std::memcpy(&w, name.data() + i, name.size() - i);
        h = (h ^ w) * kMul;
        return h ^ (h >> 32);
    }

    NameId Lookup(std::string_view name) {
        if (slots_.size() < 2 * (spans_.size() + 1)) Grow();
        const std::uint64_t h = Hash(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = static_cast<std::size_t>(h) & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = slots_[s];
            if (slot == 0) {
                const auto id = static_cast<NameId>(spans_.size());
                spans_.push_back(Span{bytes_.size(), name.size(), h});
                bytes_.append(name);
                slots_[s] = id + 1;
                return id;
            }
            const Span& span = spans_[slot - 1];
            if (span.hash == h && span.size == name.size() &&
                SameBytes(bytes_.data() + span.offset, name.data(), name.size()))
                return slot - 1;
        }
    }

    void Grow() {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0u);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t id = 0; id < spans_.size(); ++id) {
            std::size_t s = static_cast<std::size_t>(spans_[id].hash) & mask;
            while (slots[s] != 0) s = (s + 1) & mask;
            slots[s] = static_cast<std::uint32_t>(id + 1);
        }
        slots_.swap(slots);
    }

    std::string bytes_;
    std::vector<Span> spans_;
    std::vector<std::uint32_t> slots_;
    Recent recent_[3];
};

// A protocol line that parsed, its names numbered in ProtocolNames.
struct LightRecord {
    TimeValue time;
    std::int32_t status;
    std::int32_t projectType;
    NameId user;
    NameId project;
    NameId task;
};

// What one thread keeps from protocol to protocol: the file's bytes, the
// records and the names, so that their memory is not fresh for every file.
struct LoadScratch {
    std::string bytes;
    std::vector<LightRecord> records;
    ProtocolNames names;

    // One unusually large protocol must not pin its memory for the rest of
    // the thread's life.
    void Trim() {
        constexpr std::size_t kKeep = std::size_t{64} << 20;
        if (bytes.capacity() > kKeep) std::string().swap(bytes);
        if (records.capacity() * sizeof(LightRecord) > kKeep) std::vector<LightRecord>().swap(records);
    }
};

// Lines that parse become light records at once; every other line goes
// through a CLogParser, so that its records and error text are exactly the
// parser's own.
class LightProtocolReader final : public CFileStringReader {
public:
    explicit LightProtocolReader(LoadScratch& scratch) : scratch_(scratch) {}

    std::string errorText;

protected:
    void OnLine(std::string_view line) override {
        if (const std::vector<std::string_view>* fields = general_.SplitLine(line)) {
            if (ParseFieldValues(*fields, values_, message_, converter_)) {
                Add(values_.time, values_.status, values_.projectType, values_.user, values_.project,
                    values_.task);
                return;
            }
        }
        general_.ParseLine(line);
        for (const ProtoRecord& r : general_.records)
            Add(r.time, r.status, r.projectType, r.user, r.project, r.task);
        general_.records.clear();
        errorText += general_.errorText;
        general_.errorText.clear();
    }

    void OnTextAbandoned() override {
        scratch_.records.clear();
        errorText.clear();
    }

private:
    void Add(TimeValue time, std::int32_t status, std::int32_t projectType, std::string_view user,
             std::string_view project, std::string_view task) {
        ProtocolNames& names = scratch_.names;
        scratch_.records.push_back(LightRecord{time, status, projectType, names.Intern(user, 0),
                                               names.Intern(project, 1), names.Intern(task, 2)});
    }

    LoadScratch& scratch_;
    CLogParser general_;
    LocalTimeConverter converter_;
    ProtoFieldValues values_;
    std::string message_;
};

// The text ends at its first NUL byte.
std::string_view CutAtNul(const std::string& bytes) {
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    return nul == nullptr
               ? std::string_view(bytes)
               : std::string_view(bytes.data(),
                                  static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
}

}  // namespace

void LoadProtocolInto(const std::string& path, IntervalStore& out) {
    try {
#ifdef _WIN32
        // mingw-w64 may destroy a thread_local object after its storage was
        // freed when the thread ends; the scratch is then one per protocol.
        LoadScratch scratch;
#else
        thread_local LoadScratch scratch;
#endif
        struct TrimAfter {
            LoadScratch& s;
            ~TrimAfter() { s.Trim(); }
        } trimAfter{scratch};
        scratch.records.clear();
        scratch.names.Clear();
        bool wholeFile = true;
        if (!ReadProtocolBytes(path, kWholeProtocol, scratch.bytes, wholeFile)) {
            AppendOpenFailure(path, out);
            return;
        }
        LightProtocolReader reader(scratch);
        if (!reader.ProcessText(CutAtNul(scratch.bytes))) {
            AppendOpenFailure(path, out);
            return;
        }
        AppendLineErrors(path, reader.errorText, out);

        std::vector<LightRecord>& records = scratch.records;
        NormalizeTimeline(records, true);
        // Names enter the store in the order its Append would meet them.
        constexpr NameId kNone = ~NameId{0};
        std::vector<NameId> ids(scratch.names.size(), kNone);
        const auto id = [&](NameId local) {
            if (ids[local] == kNone) ids[local] = out.names.Intern(scratch.names.Name(local));
            return ids[local];
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            const LightRecord& r = records[i];
            if (r.status != Activity) continue;
            const NameId user = id(r.user);
            const NameId project = id(r.project);
            const NameId task = id(r.task);
            out.AppendInterned(r.time, user, project, task, r.projectType, ActivityDuration(records, i));
        }
    } catch (const std::exception&) {
        // Out of memory while reading: the protocol must not look complete.
        out = IntervalStore{};
        AppendOpenFailure(path, out);
    }
}

void LoadProtocolThroughCache(const ReportCache& cache, const std::string& path, IntervalStore& out) {
    if (!cache.enabled()) {
        LoadProtocolInto(path, out);
        return;
    }
    try {
        ProtocolYield yield;
        if (!cache.Read(path, yield)) {
            AppendOpenFailure(path, out);
            return;
        }
        AppendLineErrors(path, yield.lineErrors, out);
        // Names enter the store in the order its Append would meet them.
        constexpr NameId kNone = ~NameId{0};
        std::vector<NameId> ids(yield.names.size(), kNone);
        const auto id = [&](std::uint32_t local) {
            if (ids[local] == kNone) ids[local] = out.names.Intern(yield.names[local]);
            return ids[local];
        };
        for (const YieldInterval& i : yield.intervals) {
            const NameId user = id(i.user);
            const NameId project = id(i.project);
            const NameId task = id(i.task);
            out.AppendInterned(i.time, user, project, task, i.projectType, i.duration);
        }
    } catch (const std::exception&) {
        out = IntervalStore{};
        AppendOpenFailure(path, out);
    }
}

void LoadProtocolIntoByRecords(const std::string& path, IntervalStore& out) {
    try {
        CLogParser parser;
        if (!parser.ReadFile(path)) {
            AppendOpenFailure(path, out);
            return;
        }
        std::string errors = std::move(parser.errorText);
        parser.errorText.clear();
        AppendLineErrors(path, errors, out);
        // A trailing presence mark is the last sign of work: it ends the last
        // activity instead of being dropped.
        parser.Normalize(true);
        ForEachActivity(parser, [&](const ProtoRecord& r, std::int64_t duration) {
            out.Append(r.time, r.user, r.project, r.task, r.projectType, duration);
        });
    } catch (const std::exception&) {
        out = IntervalStore{};
        AppendOpenFailure(path, out);
    }
}

namespace {

void AppendIfMissing(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

NameId NameTable::Intern(std::string_view name) {
    const auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<NameId>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(std::string_view(names_.back()), id);
    return id;
}

bool NameTable::Find(std::string_view name, NameId& id) const {
    const auto it = ids_.find(name);
    if (it == ids_.end()) return false;
    id = it->second;
    return true;
}

void IntervalStore::NoteName(std::vector<NameId>& list, std::vector<bool>& seen, NameId id) {
    if (id >= seen.size()) seen.resize(names.size());
    if (!seen[id]) {
        seen[id] = true;
        list.push_back(id);
    }
}

void IntervalStore::Append(TimeValue time, std::string_view user, std::string_view project,
                           std::string_view task, std::int32_t projectType, std::int64_t duration) {
    CompactInterval c;
    c.time = time;
    c.duration = duration;
    c.user = names.Intern(user);
    c.project = names.Intern(project);
    c.task = names.Intern(task);
    c.projectType = projectType;
    NoteName(projects, seenProject_, c.project);
    NoteName(tasks, seenTask_, c.task);
    NoteName(users, seenUser_, c.user);
    intervals.push_back(c);
}

void IntervalStore::AppendInterned(TimeValue time, NameId user, NameId project, NameId task,
                                   std::int32_t projectType, std::int64_t duration) {
    CompactInterval c;
    c.time = time;
    c.duration = duration;
    c.user = user;
    c.project = project;
    c.task = task;
    c.projectType = projectType;
    NoteName(projects, seenProject_, c.project);
    NoteName(tasks, seenTask_, c.task);
    NoteName(users, seenUser_, c.user);
    intervals.push_back(c);
}

void IntervalStore::Append(const ActivityInterval& interval) {
    Append(interval.time, interval.user, interval.project, interval.task, interval.projectType,
           interval.duration);
}

void IntervalStore::Absorb(IntervalStore& other) {
    std::vector<NameId> map(other.names.size());
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = names.Intern(other.names.Name(static_cast<NameId>(i)));
    for (const NameId id : other.projects) NoteName(projects, seenProject_, map[id]);
    for (const NameId id : other.tasks) NoteName(tasks, seenTask_, map[id]);
    for (const NameId id : other.users) NoteName(users, seenUser_, map[id]);
    // No reserve here: growing to the exact size on every protocol would copy
    // the whole list each time.
    for (CompactInterval c : other.intervals) {
        c.user = map[c.user];
        c.project = map[c.project];
        c.task = map[c.task];
        intervals.push_back(c);
    }
    loadErrors += other.loadErrors;
    other = IntervalStore{};
}

void StableSortByTime(std::vector<CompactInterval>& intervals, unsigned threads, std::size_t minPerThread) {
    const auto earlier = [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; };
    const std::size_t n = intervals.size();
    std::size_t pieces = std::min<std::size_t>(threads, n / std::max<std::size_t>(minPerThread, 1));
    if (pieces <= 1) {
        std::stable_sort(intervals.begin(), intervals.end(), earlier);
        return;
    }
    // Piece k is [bounds[k], bounds[k + 1]).
    std::vector<std::size_t> bounds;
    for (std::size_t k = 0; k <= pieces; ++k) bounds.push_back(n * k / pieces);
    const auto at = [&](std::size_t i) { return intervals.begin() + static_cast<std::ptrdiff_t>(i); };
    ParallelFor(pieces, static_cast<unsigned>(pieces),
                [&](std::size_t k) { std::stable_sort(at(bounds[k]), at(bounds[k + 1]), earlier); });
    // A merge keeps the left piece's interval first on equal times, so the
    // merged pieces stay in the order of one stable sort.
    while (bounds.size() > 2) {
        // Pair j merges pieces 2j and 2j + 1; an odd last piece waits a round.
        const std::size_t pairs = (bounds.size() - 1) / 2;
        ParallelFor(pairs, static_cast<unsigned>(pairs), [&](std::size_t j) {
            const std::size_t k = 2 * j;
            std::inplace_merge(at(bounds[k]), at(bounds[k + 1]), at(bounds[k + 2]), earlier);
        });
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < bounds.size(); k += 2) next.push_back(bounds[k]);
        if (next.back() != bounds.back()) next.push_back(bounds.back());
        bounds = std::move(next);
    }
}

void IntervalStore::SortByTime(unsigned threads) {
    // Merging each protocol's time-ordered list into the growing list, the
    // earlier list winning ties, gives exactly this stable order of the
    // concatenation in protocol order, without the quadratic cost.
    StableSortByTime(intervals, threads);
}

ActivityInterval IntervalStore::Expand(const CompactInterval& c) const {
    ActivityInterval a;
    a.time = c.time;
    a.user = names.Name(c.user);
    a.task = names.Name(c.task);
    a.status = Activity;
    a.projectType = c.projectType;
    a.project = names.Name(c.project);
    a.duration = c.duration;
    return a;
}

std::vector<std::string> IntervalStore::NameList(const std::vector<NameId>& ids) const {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const NameId id : ids) out.push_back(names.Name(id));
    return out;
}

void IntervalStore::ExpandInto(ReportData& data) const {
    data.intervals.clear();
    data.intervals.reserve(intervals.size());
    for (const CompactInterval& c : intervals) data.intervals.push_back(Expand(c));
    data.projects = NameList(projects);
    data.tasks = NameList(tasks);
    data.users = NameList(users);
    data.loadErrors = loadErrors;
}

IntervalStore MakeIntervalStore(const std::vector<ActivityInterval>& intervals) {
    IntervalStore store;
    store.intervals.reserve(intervals.size());
    for (const ActivityInterval& a : intervals) store.Append(a);
    return store;
}

bool GatherIntervals(const UserEntryList& entries, IntervalStore& store, const GatherOptions& options) {
    store = IntervalStore{};
    const std::size_t total = entries.size();
    const auto report = [&](std::size_t done) { return !options.progress || options.progress(done, total); };
    if (total == 0) return true;
    if (!report(0)) return false;

    const ReportCache cache(options.cacheFolder);
    const auto oneByOne = [&] {
        for (std::size_t i = 0; i < total; ++i) {
            IntervalStore one;
            LoadProtocolThroughCache(cache, entries[i].protocolPath, one);
            store.Absorb(one);
            if (!report(i + 1)) return false;
        }
        store.SortByTime();
        return true;
    };
    const std::size_t threads = std::min<std::size_t>(ResolveThreadCount(options.threads), total);
    if (threads <= 1) return oneByOne();

    // Workers read protocols in any order; this thread combines their results
    // strictly in the panel's order, so that names, errors and ties come out
    // as from one thread, and it alone calls the progress callback.
    std::vector<std::unique_ptr<IntervalStore>> results(total);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t completed = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    const std::function<void()> work = [&] {
        while (!stop.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= total) break;
            auto one = std::make_unique<IntervalStore>();
            LoadProtocolThroughCache(cache, entries[i].protocolPath, *one);
            {
                std::lock_guard lock(mutex);
                results[i] = std::move(one);
                ++completed;
            }
            changed.notify_one();
        }
    };

    // Declared after everything the workers use, so that it ends first.
    struct Team {
        ThreadTeam threads;
        std::atomic<bool>& stop;
        ~Team() {
            stop = true;
            threads.Join();
        }
    } team{{}, stop};
    if (team.threads.Start(threads, work) == 0) return oneByOne();

    std::size_t combined = 0;
    std::size_t reported = 0;
    while (combined < total) {
        std::vector<std::unique_ptr<IntervalStore>> batch;
        std::size_t doneNow = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return completed != reported; });
            doneNow = completed;
            for (std::size_t i = combined; i < total && results[i]; ++i)
                batch.push_back(std::move(results[i]));
        }
        for (auto& one : batch) store.Absorb(*one);
        combined += batch.size();
        reported = doneNow;
        if (!report(reported)) return false;
    }
    store.SortByTime(static_cast<unsigned>(threads));
    return true;
}

bool GatherReportData(const UserEntryList& entries, ReportData& data, const GatherOptions& options) {
    IntervalStore store;
    const bool complete = GatherIntervals(entries, store, options);
    store.ExpandInto(data);
    return complete;
}

std::vector<ActivityInterval> BuildActivityIntervals(CLogParser& parser) {
    std::vector<ActivityInterval> list;
    ForEachActivity(parser, [&](const ProtoRecord& r, std::int64_t duration) {
        ActivityInterval a;
        a.time = r.time;
        a.user = r.user;
        a.task = r.task;
        a.status = r.status;
        a.projectType = r.projectType;
        a.project = r.project;
        a.duration = duration;
        list.push_back(std::move(a));
    });
    return list;
}

void MergeIntervals(ReportData& data, const std::vector<ActivityInterval>& list) {
    std::vector<ActivityInterval> merged;
    merged.reserve(data.intervals.size() + list.size());
    // On equal times the interval already held comes first.
    std::merge(std::make_move_iterator(data.intervals.begin()), std::make_move_iterator(data.intervals.end()),
               list.begin(), list.end(), std::back_inserter(merged),
               [](const ActivityInterval& a, const ActivityInterval& b) { return a.time < b.time; });
    for (const ActivityInterval& a : list) {
        AppendIfMissing(data.projects, a.project);
        AppendIfMissing(data.tasks, a.task);
        AppendIfMissing(data.users, a.user);
    }
    data.intervals = std::move(merged);
}

void PrepareNameList(std::vector<std::string>& list) {
    list.erase(std::remove(list.begin(), list.end(), std::string()), list.end());
    // std::string compares its bytes as unsigned values.
    std::sort(list.begin(), list.end());
}

}  // namespace kavus
