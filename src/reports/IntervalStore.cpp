// The name table and the store of a report run's intervals.

#include "reports/IntervalStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Memory.h"
#include "platform/Parallel.h"

namespace kavus {

bool NameTable::SameBytes(const char* a, const char* b, std::size_t n) {
    return BytesEqualBlockwise(a, b, n);
}

std::uint64_t NameTable::Hash(std::string_view name) {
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

void NameTable::Clear() {
    bytes_.clear();
    spans_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
}

NameId NameTable::Intern(std::string_view name) {
    // At most half the slots are taken, so that a probe ends soon.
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

bool NameTable::Find(std::string_view name, NameId& id) const {
    if (slots_.empty()) return false;
    const std::uint64_t h = Hash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = static_cast<std::size_t>(h) & mask;; s = (s + 1) & mask) {
        const std::uint32_t slot = slots_[s];
        if (slot == 0) return false;
        const Span& span = spans_[slot - 1];
        if (span.hash == h && span.size == name.size() &&
            SameBytes(bytes_.data() + span.offset, name.data(), name.size())) {
            id = slot - 1;
            return true;
        }
    }
}

void NameTable::Grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0u);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t id = 0; id < spans_.size(); ++id) {
        std::size_t s = static_cast<std::size_t>(spans_[id].hash) & mask;
        while (slots[s] != 0) s = (s + 1) & mask;
        slots[s] = static_cast<std::uint32_t>(id + 1);
    }
    slots_.swap(slots);
}

void IntervalStore::NoteName(std::vector<NameId>& list, std::vector<bool>& seen, NameId id) {
    if (id >= seen.size()) seen.resize(names.size());
    if (!seen[id]) {
        seen[id] = true;
        list.push_back(id);
    }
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

void IntervalStore::AppendInternedRun(IntervalList&& run, std::span<const NameId> runProjects,
                                      std::span<const NameId> runTasks, std::span<const NameId> runUsers) {
    for (const NameId id : runProjects) NoteName(projects, seenProject_, id);
    for (const NameId id : runTasks) NoteName(tasks, seenTask_, id);
    for (const NameId id : runUsers) NoteName(users, seenUser_, id);
    if (intervals.empty())
        intervals = std::move(run);
    else
        intervals.insert(intervals.end(), run.begin(), run.end());
}

std::vector<NameId> IntervalStore::AbsorbNames(IntervalStore& other) {
    std::vector<NameId> map(other.names.size());
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = names.Intern(other.names.Name(static_cast<NameId>(i)));
    for (const NameId id : other.projects) NoteName(projects, seenProject_, map[id]);
    for (const NameId id : other.tasks) NoteName(tasks, seenTask_, map[id]);
    for (const NameId id : other.users) NoteName(users, seenUser_, map[id]);
    loadErrors += other.loadErrors;
    other.loadErrors = std::string();
    return map;
}

void IntervalStore::Absorb(IntervalStore& other) {
    const std::vector<NameId> map = AbsorbNames(other);
    // No reserve here: growing to the exact size on every protocol would copy
    // the whole list each time.
    for (CompactInterval c : other.intervals) {
        c.user = map[c.user];
        c.project = map[c.project];
        c.task = map[c.task];
        intervals.push_back(c);
    }
    other = IntervalStore{};
}

namespace {

// A part's intervals within one range of the merge, and its name map.
struct Slice {
    const CompactInterval* from;
    std::size_t size;
    const NameId* map;
};

// The slices one after the other with their names renumbered, sorted stably
// by time into to (count intervals). A range spans days, not years, so its
// times differ in two or three digits of 11 bits: sorted by those digits from
// the lowest, each pass keeping the order of the one before, which is what a
// stable sort of the concatenation gives, in a few passes over the data.
void MergeSlices(const std::vector<Slice>& slices, CompactInterval* to, std::size_t count) {
    const auto renamed = [](const Slice& s, std::size_t i) {
        CompactInterval c = s.from[i];
        c.user = s.map[c.user];
        c.project = s.map[c.project];
        c.task = s.map[c.task];
        return c;
    };
    TimeValue low = 0, high = 0;
    bool first = true;
    for (const Slice& s : slices) {
        if (s.size == 0) continue;
        // Each slice is in time order.
        low = first ? s.from[0].time : std::min(low, s.from[0].time);
        high = first ? s.from[s.size - 1].time : std::max(high, s.from[s.size - 1].time);
        first = false;
    }
    constexpr unsigned kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    unsigned digits = 0;
    while (digits < 4 && (span >> (kBits * digits)) != 0) ++digits;
    if (digits > 3 || count < kBuckets) {
        CompactInterval* at = to;
        for (const Slice& s : slices)
            for (std::size_t i = 0; i < s.size; ++i) *at++ = renamed(s, i);
        std::stable_sort(to, to + count,
                         [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; });
        return;
    }
    const auto digit = [&](TimeValue t, unsigned d) {
        return static_cast<std::size_t>(
            ((static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(low)) >> (kBits * d)) &
            (kBuckets - 1));
    };
    std::vector<std::size_t> offsets(std::size_t{std::max(digits, 1u)} * kBuckets, 0);
    for (const Slice& s : slices)
        for (std::size_t i = 0; i < s.size; ++i)
            for (unsigned d = 0; d < digits; ++d) ++offsets[d * kBuckets + digit(s.from[i].time, d)];
    for (unsigned d = 0; d < digits; ++d) {
        std::size_t sum = 0;
        for (std::size_t k = 0; k < kBuckets; ++k) sum += std::exchange(offsets[d * kBuckets + k], sum);
    }
    // The last pass writes into to, the ones before alternate with a buffer.
    IntervalList buffer(digits > 1 ? count : 0);
    const auto target = [&](unsigned d) { return (digits - 1 - d) % 2 == 0 ? to : buffer.data(); };
    if (digits == 0) {
        // One time only: the concatenation as it is.
        CompactInterval* at = to;
        for (const Slice& s : slices)
            for (std::size_t i = 0; i < s.size; ++i) *at++ = renamed(s, i);
        return;
    }
    CompactInterval* out = target(0);
    for (const Slice& s : slices)
        for (std::size_t i = 0; i < s.size; ++i) {
            const CompactInterval c = renamed(s, i);
            out[offsets[digit(c.time, 0)]++] = c;
        }
    for (unsigned d = 1; d < digits; ++d) {
        const CompactInterval* in = target(d - 1);
        out = target(d);
        std::size_t* offset = offsets.data() + d * kBuckets;
        for (std::size_t i = 0; i < count; ++i) out[offset[digit(in[i].time, d)]++] = in[i];
    }
}

}  // namespace

void MergeRunsByTime(std::span<const IntervalStore* const> parts, std::span<const std::vector<NameId>> maps,
                     IntervalList& out, unsigned threads, std::size_t minPerRange) {
    const auto earlier = [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; };
    const std::size_t partCount = parts.size();
    std::size_t n = 0;
    for (const IntervalStore* part : parts) n += part->intervals.size();
    out.clear();
    if (n == 0) return;
    threads = std::max(threads, 1u);

    // Times that cut the intervals into ranges of about equal size, taken
    // from an even sample. Every interval of one time falls into one range,
    // so the ranges can be ordered on their own and laid end to end.
    // Ranges of a few MB or less also on one thread, so that each range is
    // sorted within the caches.
    const std::size_t wanted = std::min<std::size_t>(std::max<std::size_t>(std::size_t{threads} * 8, n >> 16),
                                                     n / std::max<std::size_t>(minPerRange, 1));
    std::vector<TimeValue> cuts;
    if (wanted > 1) {
        std::vector<TimeValue> sample;
        const std::size_t step = std::max<std::size_t>(1, n / (wanted * 64));
        std::size_t offset = 0;  // of the part in the concatenation
        std::size_t at = step / 2;
        for (const IntervalStore* part : parts) {
            const auto& v = part->intervals;
            for (; at < offset + v.size(); at += step) sample.push_back(v[at - offset].time);
            offset += v.size();
        }
        std::sort(sample.begin(), sample.end());
        for (std::size_t r = 1; r < wanted && !sample.empty(); ++r) {
            const TimeValue cut = sample[sample.size() * r / wanted];
            if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
        }
    }
    const std::size_t ranges = cuts.size() + 1;

    // Where each range begins in each part: bounds[p * (ranges + 1) + r].
    std::vector<std::size_t> bounds(partCount * (ranges + 1));
    ParallelFor(partCount, threads, [&](std::size_t p) {
        const auto& v = parts[p]->intervals;
        std::size_t* b = bounds.data() + p * (ranges + 1);
        b[0] = 0;
        for (std::size_t r = 1; r < ranges; ++r) {
            CompactInterval probe;
            probe.time = cuts[r - 1];
            b[r] = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), probe, earlier) - v.begin());
        }
        b[ranges] = v.size();
    });
    std::vector<std::size_t> start(ranges + 1, 0);
    for (std::size_t p = 0; p < partCount; ++p) {
        const std::size_t* b = bounds.data() + p * (ranges + 1);
        for (std::size_t r = 0; r < ranges; ++r) start[r + 1] += b[r + 1] - b[r];
    }
    for (std::size_t r = 0; r < ranges; ++r) start[r + 1] += start[r];

    // Left unset: each range writes its own part, on its own thread.
    out.resize(n);
    AdviseHugePages(out.data(), n * sizeof(CompactInterval));
    ParallelFor(ranges, threads, [&](std::size_t r) {
        std::vector<Slice> slices;
        for (std::size_t p = 0; p < partCount; ++p) {
            const std::size_t* b = bounds.data() + p * (ranges + 1);
            if (b[r] < b[r + 1])
                slices.push_back(Slice{parts[p]->intervals.data() + b[r], b[r + 1] - b[r], maps[p].data()});
        }
        MergeSlices(slices, out.data() + start[r], start[r + 1] - start[r]);
    });
}

void StableSortByTime(IntervalList& intervals, unsigned threads, std::size_t minPerThread) {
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

std::vector<std::string> IntervalStore::NameList(const std::vector<NameId>& ids) const {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const NameId id : ids) out.emplace_back(names.Name(id));
    return out;
}

}  // namespace kavus
