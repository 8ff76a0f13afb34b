#include "reports/ConsolidatedReport.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>

#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"
#include "reports/ActivityWarnings.h"
#include "reports/ReportXlsx.h"

namespace kavus {

namespace {

// The project type texts 0 to 4 are all different; every other code has the
// empty text, so all of them are one kind.
NameId TypeClass(std::int32_t projectType) {
    return projectType >= 0 && projectType <= 4 ? static_cast<NameId>(projectType) : 5;
}

// Where a row's key starts its probe for ConsolidatedGroup's table.
std::size_t KeySlot(std::uint64_t keyA, std::uint64_t keyB) {
    std::uint64_t h = (keyA ^ (keyB * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

// FormatSecondsAsHMAndMinutes written at out: one row's time as
// "h:m;minutes;" (no hours below one), rounded to the minute, half a minute
// up; at most 63 characters. Returns the end.
char* PutSecondsAsHMAndMinutes(char* out, std::int64_t seconds) {
    const std::int64_t rounded = seconds % 60 >= 30 ? seconds + 30 : seconds;
    const auto number = [&](std::int64_t value, char end) {
        out = std::to_chars(out, out + 20, value).ptr;  // an int64 has at most 20 characters
        *out++ = end;
    };
    if (rounded >= 3600) number(rounded / 3600, ':');
    number((rounded % 3600) / 60, ';');
    number(rounded / 60, ';');
    return out;
}

void AppendSecondsAsHMAndMinutes(std::string& text, std::int64_t seconds) {
    char digits[64];
    text.append(digits, PutSecondsAsHMAndMinutes(digits, seconds));
}

// One row of the report: prefix and ";" unless prefix is empty, the grouped
// names and the time.
void AppendRowText(std::string& text, const ConsolidatedNames& names, const std::string& prefix, bool byUser,
                   bool byProject, bool byTask, NameId user, NameId project, std::int32_t projectType,
                   NameId task, std::int64_t duration) {
    if (!prefix.empty()) {
        text += prefix;
        text += ';';
    }
    if (byUser) {
        text += names.quotedName[user];
        text += ';';
    }
    if (byProject) {
        text += names.quotedName[project];
        text += ';';
        text += names.quotedType[TypeClass(projectType)];
        text += ';';
    }
    if (byTask) {
        text += names.quotedName[task];
        text += ';';
    }
    AppendSecondsAsHMAndMinutes(text, duration);
    text += ";\r\n";
}

// The current day of the date groups as the range of its seconds.
struct LocalDay {
    TimeValue start = 0;
    TimeValue end = -1;

    explicit LocalDay(TimeValue t) {
        LocalFields f;
        if (ToLocalFields(t, f)) {
            start = StartOfLocalDay(t);
            end = EndOfLocalDay(t);
        }
    }
    bool Contains(TimeValue t) const { return start <= t && t <= end; }
};

std::string TotalsLine(bool byDate, const ConsolidatedParams& p, std::int64_t minutes) {
    std::string line = byDate ? std::string("Итого;"_w) : std::string("Итого "_w);
    if (p.byUser) line += ';';
    if (p.byProject) line += ";;";
    if (p.byTask) line += ';';
    line += FormatMinutesAsHMAndMinutes(minutes);
    return line;
}

}  // namespace

void AppendGroupKey(std::string& key, bool byUser, bool byProject, bool byTask, std::string_view user,
                    std::string_view project, std::string_view typeText, std::string_view task) {
    if (byUser) {
        key += user;
        key += '\n';
    }
    if (byProject) {
        key += project;
        key += '\n';
        key += typeText;
        key += '\n';
    }
    if (byTask) {
        key += task;
        key += '\n';
    }
}

std::string FormatConsolidatedHeaderLines(const ConsolidatedParams& p) {
    std::string text;
    const auto filterLine = [&](std::string_view label, const std::string& filter) {
        if (filter.empty()) return;
        text += label;
        text += QuoteReportText(filter);
        text += ";\r\n";
    };
    filterLine("Проект;"_w, p.projectFilter);
    filterLine("Задача;"_w, p.taskFilter);
    filterLine("Пользователь;"_w, p.userFilter);
    text += "\r\n";
    if (p.byDate) text += "Дата;"_w;
    if (p.byUser) text += "Пользователь;"_w;
    if (p.byProject) text += "Проект;Тип проекта;"_w;
    if (p.byTask) text += "Задача;"_w;
    text += "Время (ч.:м.);Время(мин);\r\n"_w;
    return text;
}

ConsolidatedNames::ConsolidatedNames(const NameTable& n) {
    for (int code = 0; code <= 5; ++code) {
        typeText[static_cast<std::size_t>(code)] = GetProjectTypeText(code);
        quotedType[static_cast<std::size_t>(code)] =
            QuoteReportText(typeText[static_cast<std::size_t>(code)]);
    }
    quotedName.reserve(n.size());
    for (std::size_t i = 0; i < n.size(); ++i)
        quotedName.push_back(QuoteReportText(n.Name(static_cast<NameId>(i))));
    const auto plain = [](std::string_view s) {
        return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= '\n'; });
    };
    ranked = true;
    for (std::size_t i = 0; i < n.size() && ranked; ++i) ranked = plain(n.Name(static_cast<NameId>(i)));
    if (!ranked) return;
    // Names first, then the texts of the types 0 to 4 and the empty text.
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < n.size(); ++i) texts.push_back(n.Name(static_cast<NameId>(i)));
    texts.insert(texts.end(), typeText.begin(), typeText.end());
    std::vector<std::uint32_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0u);
    // string_view compares its bytes as unsigned values, as std::string does.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    std::vector<std::uint32_t> rank(texts.size());
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && texts[order[i]] != texts[order[i - 1]]) ++r;
        rank[order[i]] = r;
    }
    nameRank.assign(rank.begin(), rank.begin() + static_cast<std::ptrdiff_t>(n.size()));
    for (std::size_t k = 0; k < typeRank.size(); ++k) typeRank[k] = rank[n.size() + k];
}

ConsolidatedGroup::ConsolidatedGroup(const IntervalStore& store, bool byUser, bool byProject, bool byTask,
                                     std::string& warningText, std::int64_t limit)
    : ConsolidatedGroup(store, std::make_shared<const ConsolidatedNames>(store.names), byUser, byProject,
                        byTask, warningText, limit) {}

ConsolidatedGroup::ConsolidatedGroup(const IntervalStore& store,
                                     std::shared_ptr<const ConsolidatedNames> names, bool byUser,
                                     bool byProject, bool byTask, std::string& warningText,
                                     std::int64_t limit)
    : store_(store),
      byUser_(byUser),
      byProject_(byProject),
      byTask_(byTask),
      warningText_(warningText),
      limit_(limit),
      names_(std::move(names)) {}

void ConsolidatedGroup::Grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0u);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::size_t s = KeySlot(rows_[i].keyA, rows_[i].keyB) & mask;
        while (slots[s] != 0) s = (s + 1) & mask;
        slots[s] = static_cast<std::uint32_t>(i + 1);
    }
    slots_.swap(slots);
}

void ConsolidatedGroup::Clear() {
    rows_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
}

void ConsolidatedGroup::Insert(std::uint64_t keyA, std::uint64_t keyB, const CompactInterval* first,
                               std::int64_t duration) {
    if (slots_.size() < 2 * (rows_.size() + 1)) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = KeySlot(keyA, keyB) & mask;; s = (s + 1) & mask) {
        const std::uint32_t slot = slots_[s];
        if (slot == 0) {
            slots_[s] = static_cast<std::uint32_t>(rows_.size() + 1);
            rows_.push_back(Row{first, duration, keyA, keyB});
            return;
        }
        Row& row = rows_[slot - 1];
        if (row.keyA == keyA && row.keyB == keyB) {
            row.duration += duration;
            return;
        }
    }
}

void ConsolidatedGroup::Absorb(ConsolidatedGroup& later) {
    for (const Row& row : later.rows_) Insert(row.keyA, row.keyB, row.first, row.duration);
    later.Clear();
}

void ConsolidatedGroup::Add(const CompactInterval& c) {
    // Rows are told apart by the numbers of their grouped names here; the
    // byte strings of the keys only decide their order when written.
    const std::uint64_t keyA = std::uint64_t{byUser_ ? c.user : 0} << 32 | (byProject_ ? c.project : 0);
    const std::uint64_t keyB =
        std::uint64_t{byProject_ ? TypeClass(c.projectType) : 0} << 32 | (byTask_ ? c.task : 0);
    Insert(keyA, keyB, &c, c.duration);
    if (limit_ > 0 && c.duration > limit_) {
        const NameTable& n = store_.names;
        AppendActivityWarning(warningText_, c.time, n.Name(c.user), n.Name(c.project), n.Name(c.task),
                              c.duration, limit_);
    }
}

std::vector<std::size_t> ConsolidatedGroup::OrderByKey() {
    std::vector<std::size_t> order;
    const ConsolidatedNames& names = *names_;
    if (names.ranked) {
        // The ranks of a row's names side by side in two words; rows of equal
        // ranks (two kinds of type with one text) keep their order of creation.
        struct Ranked {
            std::uint64_t high;
            std::uint64_t low;
            std::size_t index;
        };
        std::vector<Ranked> ranked(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const CompactInterval& c = *rows_[i].first;
            const std::uint64_t user = byUser_ ? names.nameRank[c.user] : 0;
            const std::uint64_t project = byProject_ ? names.nameRank[c.project] : 0;
            const std::uint64_t type = byProject_ ? names.typeRank[TypeClass(c.projectType)] : 0;
            const std::uint64_t task = byTask_ ? names.nameRank[c.task] : 0;
            ranked[i] = Ranked{user << 32 | project, type << 32 | task, i};
        }
        std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.high != b.high) return a.high < b.high;
            return a.low != b.low ? a.low < b.low : a.index < b.index;
        });
        order.resize(rows_.size());
        for (std::size_t i = 0; i < ranked.size(); ++i) order[i] = ranked[i].index;
        return order;
    }
    // Different names can still make equal keys (a name may hold a line
    // feed); such rows are one row, named after the one created first.
    const NameTable& n = store_.names;
    std::map<std::string, std::size_t> sorted;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const CompactInterval& c = *rows_[i].first;
        std::string key;
        AppendGroupKey(key, byUser_, byProject_, byTask_, n.Name(c.user), n.Name(c.project),
                       GetProjectTypeText(c.projectType), n.Name(c.task));
        const auto [it, inserted] = sorted.try_emplace(std::move(key), i);
        if (!inserted) rows_[it->second].duration += rows_[i].duration;
    }
    order.reserve(sorted.size());
    for (const auto& entry : sorted) order.push_back(entry.second);
    return order;
}

std::int64_t ConsolidatedGroup::Write(ReportFile& file, const std::string& prefix, bool& written) {
    written = true;
    if (rows_.empty()) return 0;
    std::string text;
    const std::int64_t minutes = Lay(prefix, text);
    written = file.Write(text);
    return minutes;
}

std::int64_t ConsolidatedGroup::Lay(const std::string& prefix, std::string& text) {
    const ConsolidatedNames& names = *names_;
    std::int64_t minutes = 0;
    Drain([&](const CompactInterval& c, std::int64_t duration) {
        AppendRowText(text, names, prefix, byUser_, byProject_, byTask_, c.user, c.project, c.projectType,
                      c.task, duration);
        minutes += RoundToMinutes(duration);
    });
    return minutes;
}

namespace {

// One protocol's intervals as the report reads them, in time order, with the
// numbers of the protocol's own names (map[n] is the store's number of its
// name n), or with the store's numbers where there is no map.
struct Source {
    const CompactInterval* data = nullptr;
    std::size_t size = 0;
    const NameId* map = nullptr;

    NameId Id(NameId own) const { return map != nullptr ? map[own] : own; }
};

// A row of a group while it is counted: its seconds, the store's numbers of
// the names of the interval that made it first (earliest by time, then by
// protocol, then by place in the protocol: the order of all intervals merged
// by time) and where that interval lies. high and low order the rows: the
// ranks of the grouped names when they rank (ConsolidatedNames::ranked),
// else their numbers, which then only tell the rows apart.
struct Row {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::int64_t duration = 0;
    TimeValue time = 0;
    std::uint32_t source = 0;
    std::uint32_t index = 0;
    NameId user = 0;
    NameId project = 0;
    NameId task = 0;
    std::int32_t projectType = 0;
};

bool MadeEarlier(const Row& a, const Row& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.source != b.source ? a.source < b.source : a.index < b.index;
}

bool SameKey(const Row& a, const Row& b) { return a.high == b.high && a.low == b.low; }

bool KeyBefore(const Row& a, const Row& b) {
    if (a.high != b.high) return a.high < b.high;
    return a.low < b.low;
}

// The first of the intervals in time order from begin to end whose time is
// t or later, looked for from the front: the cuts of the time axis lie a few
// dozen intervals apart in a protocol, and a search of the whole rest would
// miss the cache at every step.
const CompactInterval* FirstFrom(const CompactInterval* begin, const CompactInterval* end, TimeValue t) {
    std::size_t step = 1;
    for (;;) {
        if (static_cast<std::size_t>(end - begin) < step) step = static_cast<std::size_t>(end - begin);
        const CompactInterval* probe = begin + step - 1;
        if (step == 0 || probe->time >= t) {
            return std::partition_point(begin, step == 0 ? begin : probe,
                                        [&](const CompactInterval& c) { return c.time < t; });
        }
        begin = probe + 1;
        step *= 2;
    }
}

// What every group of one run shares: the grouped fields, the filters and
// the names' order and texts.
struct Grouping {
    Grouping(const IntervalStore& store, const ConsolidatedParams& p)
        : table(store.names),
          names(store.names),
          byUser(p.byUser),
          byProject(p.byProject),
          byTask(p.byTask),
          project(store.names, p.projectFilter),
          task(store.names, p.taskFilter),
          user(store.names, p.userFilter),
          packed(names.ranked && store.names.size() + names.typeRank.size() <= 0xFFFF) {}

    bool Selects(NameId u, NameId pr, NameId t) const {
        return project.Matches(pr) && task.Matches(t) && user.Matches(u);
    }
    void SetKey(Row& row) const {
        const auto rank = [&](NameId id) -> std::uint64_t { return names.ranked ? names.nameRank[id] : id; };
        const NameId kind = TypeClass(row.projectType);
        const std::uint64_t type = names.ranked ? names.typeRank[kind] : kind;
        row.high = (byUser ? rank(row.user) : 0) << 32 | (byProject ? rank(row.project) : 0);
        row.low = (byProject ? type : 0) << 32 | (byTask ? rank(row.task) : 0);
    }

    const NameTable& table;
    const ConsolidatedNames names;
    bool byUser;
    bool byProject;
    bool byTask;
    NameFilter project;
    NameFilter task;
    NameFilter user;
    // Every rank below 2^16 (there are no more texts than names and types).
    bool packed;
};

// A row of a date group of the text report while it is counted: the ranks
// of its grouped names packed into one word (KeyLayout) and its seconds.
// Equal ranks are equal texts, so which interval made the row does not
// matter to its line, and the rows of a day need neither the intervals nor
// a table: they are sorted by key and those of one key added up.
struct KeyedRow {
    std::uint64_t key;
    std::int64_t duration;
};

// How the ranks of a row's names make its key: user, project, type and task
// from the highest bits down, so that keys order as the rows' texts do.
// Each name's part of the key is looked up by the store's number of the
// name; a name that a filter leaves out gives kLeftOut.
struct KeyLayout {
    static constexpr std::uint64_t kLeftOut = std::uint64_t{1} << 63;

    KeyLayout() = default;
    explicit KeyLayout(const Grouping& g) {
        const ConsolidatedNames& names = g.names;
        const std::size_t count = names.nameRank.size();
        if (!names.ranked) return;
        std::uint32_t most = 0;
        for (const std::uint32_t r : names.nameRank) most = std::max(most, r);
        for (const std::uint32_t r : names.typeRank) most = std::max(most, r);
        while ((std::uint64_t{1} << nameBits) <= most) ++nameBits;
        if (3 * nameBits + kTypeBits > 62) return;
        taskShift = 0;
        typeShift = nameBits;
        projectShift = typeShift + kTypeBits;
        userShift = projectShift + nameBits;
        nameOfRank.assign(std::size_t{1} << nameBits, 0);
        userKey.resize(count);
        projectKey.resize(count);
        taskKey.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto id = static_cast<NameId>(i);
            const std::uint64_t rank = names.nameRank[i];
            nameOfRank[rank] = id;
            userKey[i] = !g.user.Matches(id) ? kLeftOut : g.byUser ? rank << userShift : 0;
            projectKey[i] = !g.project.Matches(id) ? kLeftOut : g.byProject ? rank << projectShift : 0;
            taskKey[i] = !g.task.Matches(id) ? kLeftOut : g.byTask ? rank << taskShift : 0;
        }
        // The six kinds of type have six different texts: their order among
        // themselves is all a key needs.
        std::array<std::uint32_t, 6> kinds{0, 1, 2, 3, 4, 5};
        std::sort(kinds.begin(), kinds.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return names.typeRank[a] < names.typeRank[b]; });
        for (std::uint32_t r = 0; r < kinds.size(); ++r) {
            typeOfRank[r] = static_cast<std::int32_t>(kinds[r]);
            typeKey[kinds[r]] = g.byProject ? std::uint64_t{r} << typeShift : 0;
        }
        usable = true;
    }

    NameId User(std::uint64_t key) const { return nameOfRank[(key >> userShift) & NameMask()]; }
    NameId Project(std::uint64_t key) const { return nameOfRank[(key >> projectShift) & NameMask()]; }
    NameId Task(std::uint64_t key) const { return nameOfRank[(key >> taskShift) & NameMask()]; }
    std::int32_t Type(std::uint64_t key) const { return typeOfRank[(key >> typeShift) & kTypeMask]; }

    static constexpr unsigned kTypeBits = 3;
    static constexpr std::uint64_t kTypeMask = (std::uint64_t{1} << kTypeBits) - 1;
    std::uint64_t NameMask() const { return (std::uint64_t{1} << nameBits) - 1; }

    bool usable = false;
    unsigned nameBits = 1;
    unsigned userShift = 0;
    unsigned projectShift = 0;
    unsigned typeShift = 0;
    unsigned taskShift = 0;
    std::vector<std::uint64_t> userKey;
    std::vector<std::uint64_t> projectKey;
    std::vector<std::uint64_t> taskKey;
    std::array<std::uint64_t, 6> typeKey{};  // by TypeClass
    std::vector<NameId> nameOfRank;
    std::array<std::int32_t, 8> typeOfRank{};
};

// Adds up the rows of one key among rows sorted by key, keeping them at out;
// returns the end.
KeyedRow* SumSorted(const KeyedRow* begin, const KeyedRow* end, KeyedRow* out) {
    KeyedRow* const first = out;
    for (const KeyedRow* r = begin; r != end; ++r) {
        if (out != first && out[-1].key == r->key) {
            out[-1].duration += r->duration;
            continue;
        }
        *out++ = *r;
    }
    return out;
}

// SumSorted of the rows sorted by key, at out, which may be begin. A run of
// a protocol's day is a dozen rows or so in the order of their times, keys
// at random: each row's place is the number of smaller keys, counted without
// a branch, and rows of one key meet at one place.
KeyedRow* SortAndSumRun(KeyedRow* begin, KeyedRow* end, KeyedRow* out) {
    constexpr std::size_t kFew = 32;
    const auto n = static_cast<std::size_t>(end - begin);
    if (n > kFew) {
        std::sort(begin, end, [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
        return SumSorted(begin, end, out);
    }
    constexpr std::uint64_t kFree = KeyLayout::kLeftOut;  // never a row's key
    std::uint64_t keys[kFew];
    KeyedRow places[kFew];
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = begin[i].key;
        places[i] = KeyedRow{kFree, 0};
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t place = 0;
        for (std::size_t j = 0; j < n; ++j) place += keys[j] < keys[i] ? 1 : 0;
        places[place].key = keys[i];
        places[place].duration += begin[i].duration;
    }
    for (std::size_t i = 0; i < n; ++i) {
        *out = places[i];
        out += places[i].key != kFree ? 1 : 0;
    }
    return out;
}

// Orders a day's rows by key and adds up those of one key. The rows come in
// runs, one per protocol (runs[i] is where run i begins), each a few dozen
// rows of mostly one user: each run is sorted and added up on its own, and
// runs that then lie apart by key (no user in two protocols) are only put in
// the order of their first keys.
void SortAndSum(std::vector<KeyedRow>& rows, const std::vector<std::uint32_t>& runs,
                std::vector<KeyedRow>& scratch) {
    struct Run {
        std::uint64_t first;
        std::uint64_t last;
        std::uint32_t begin;
        std::uint32_t size;
    };
    std::vector<Run> sorted;
    sorted.reserve(runs.size());
    KeyedRow* out = rows.data();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        KeyedRow* const begin = rows.data() + runs[r];
        KeyedRow* const end = rows.data() + (r + 1 < runs.size() ? runs[r + 1] : rows.size());
        KeyedRow* const at = out;
        out = SortAndSumRun(begin, end, out);
        sorted.push_back(Run{at->key, out[-1].key, static_cast<std::uint32_t>(at - rows.data()),
                             static_cast<std::uint32_t>(out - at)});
    }
    rows.resize(static_cast<std::size_t>(out - rows.data()));
    if (sorted.size() <= 1) return;
    std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    // Runs whose keys overlap (a user in two protocols, a protocol with two
    // users) are sorted and added up together.
    scratch.resize(rows.size());
    KeyedRow* to = scratch.data();
    for (std::size_t r = 0; r < sorted.size();) {
        KeyedRow* const at = to;
        std::uint64_t last = sorted[r].last;
        std::size_t next = r;
        for (; next < sorted.size() && (next == r || sorted[next].first <= last); ++next) {
            last = std::max(last, sorted[next].last);
            to = std::copy_n(rows.data() + sorted[next].begin, sorted[next].size, to);
        }
        if (next - r > 1) {
            std::sort(at, to, [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
            to = SumSorted(at, to, at);
        }
        r = next;
    }
    scratch.resize(static_cast<std::size_t>(to - scratch.data()));
    rows.swap(scratch);
}

// Sorts rows by key and joins those of one key into the one made first.
// When every rank fits in 16 bits, the four of a row are one word, and
// sorting words with the rows' numbers moves far less than sorting rows.
void Collapse(std::vector<Row>& rows, bool packed) {
    if (packed) {
        struct Keyed {
            std::uint64_t key;
            std::uint32_t row;
        };
        std::vector<Keyed> keyed(rows.size());
        std::uint64_t varying = 0;  // the bits in which some keys differ
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            keyed[i] =
                Keyed{(r.high >> 32) << 48 | (r.high & 0xFFFF) << 32 | (r.low >> 32) << 16 | (r.low & 0xFFFF),
                      static_cast<std::uint32_t>(i)};
            varying |= keyed[i].key ^ keyed[0].key;
        }
        constexpr std::size_t kFewRows = 256;
        if (keyed.size() < kFewRows) {
            std::sort(keyed.begin(), keyed.end(),
                      [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        } else {
            // A day's rows are thousands, their keys a few dozen bits that
            // vary: sorted digit by digit from the lowest, skipping the
            // digits that are the same in every key.
            constexpr unsigned kDigitBits = 11;
            constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
            std::vector<Keyed> sorted(keyed.size());
            std::vector<std::uint32_t> start(std::size_t{1} << kDigitBits);
            for (unsigned shift = 0; shift < 64 && (varying >> shift) != 0; shift += kDigitBits) {
                if (((varying >> shift) & kDigitMask) == 0) continue;
                std::fill(start.begin(), start.end(), 0u);
                for (const Keyed& k : keyed) ++start[(k.key >> shift) & kDigitMask];
                std::uint32_t sum = 0;
                for (std::uint32_t& s : start) sum += std::exchange(s, sum);
                for (const Keyed& k : keyed) sorted[start[(k.key >> shift) & kDigitMask]++] = k;
                keyed.swap(sorted);
            }
        }
        std::vector<Row> out;
        out.reserve(rows.size());
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            const Row& r = rows[keyed[i].row];
            if (i > 0 && keyed[i].key == keyed[i - 1].key) {
                Row& into = out.back();
                const std::int64_t sum = into.duration + r.duration;
                if (MadeEarlier(r, into)) into = r;
                into.duration = sum;
                continue;
            }
            out.push_back(r);
        }
        rows.swap(out);
        return;
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (!SameKey(a, b)) return KeyBefore(a, b);
        return MadeEarlier(a, b);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept > 0 && SameKey(rows[kept - 1], rows[i])) {
            rows[kept - 1].duration += rows[i].duration;
            continue;
        }
        rows[kept++] = rows[i];
    }
    rows.resize(kept);
}

// Two collapsed lists as one.
std::vector<Row> MergeCollapsed(const std::vector<Row>& a, const std::vector<Row>& b) {
    std::vector<Row> out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (SameKey(a[i], b[j])) {
            Row row = MadeEarlier(a[i], b[j]) ? a[i] : b[j];
            row.duration = a[i++].duration + b[j++].duration;
            out.push_back(row);
        } else {
            out.push_back(KeyBefore(a[i], b[j]) ? a[i++] : b[j++]);
        }
    }
    out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
    return out;
}

// A collapsed list in the order of the report. Ranked rows are in it already.
// Otherwise different names can still make equal keys (a name may hold a line
// feed); such rows are one row, named after the one made first.
void OrderRows(std::vector<Row>& rows, const Grouping& g) {
    if (g.names.ranked) return;
    std::sort(rows.begin(), rows.end(), MadeEarlier);
    std::map<std::string, std::size_t> sorted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        std::string key;
        AppendGroupKey(key, g.byUser, g.byProject, g.byTask, g.table.Name(r.user), g.table.Name(r.project),
                       g.names.typeText[TypeClass(r.projectType)], g.table.Name(r.task));
        const auto [it, inserted] = sorted.try_emplace(std::move(key), i);
        if (!inserted) rows[it->second].duration += r.duration;
    }
    std::vector<Row> ordered;
    ordered.reserve(sorted.size());
    for (const auto& entry : sorted) ordered.push_back(rows[entry.second]);
    rows.swap(ordered);
}

// The rows of one protocol's stretch of a group by key: an open-address
// table of row numbers that forgets everything at once.
class RowTable {
public:
    void Reset() {
        if (++stamp_ == 0) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            stamp_ = 1;
        }
        used_ = 0;
    }
    // The number of the row of key among rows; when there is none, next is
    // noted as its number and returned.
    std::uint32_t Find(std::uint64_t high, std::uint64_t low, const std::vector<Row>& rows,
                       std::uint32_t next) {
        if (2 * (used_ + 1) > slots_.size()) Grow(rows);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = KeySlot(high, low) & mask;; s = (s + 1) & mask) {
            Slot& slot = slots_[s];
            if (slot.stamp != stamp_) {
                slot = Slot{next, stamp_};
                ++used_;
                return next;
            }
            const Row& row = rows[slot.row];
            if (row.high == high && row.low == low) return slot.row;
        }
    }

private:
    struct Slot {
        std::uint32_t row = 0;
        std::uint32_t stamp = 0;
    };

    void Grow(const std::vector<Row>& rows) {
        std::vector<Slot> slots(std::max<std::size_t>(64, slots_.size() * 2));
        const std::size_t mask = slots.size() - 1;
        for (const Slot& old : slots_) {
            if (old.stamp != stamp_) continue;
            const Row& row = rows[old.row];
            std::size_t s = KeySlot(row.high, row.low) & mask;
            while (slots[s].stamp == stamp_) s = (s + 1) & mask;
            slots[s] = old;
        }
        slots_.swap(slots);
    }

    std::vector<Slot> slots_;
    std::uint32_t stamp_ = 1;
    std::size_t used_ = 0;
};

// Grown without clearing: every byte is written before it counts.
using Text = std::vector<char, UnsetAllocator<char>>;

// A group of the report as it is handed on: its date when split by date,
// its rows in order (as text, or kept) and its rounded minutes.
struct Piece {
    TimeValue day = 0;
    std::vector<Row> rows;
    // Instead of rows, a date group of the text report by key.
    const KeyLayout* layout = nullptr;
    std::vector<KeyedRow> keyedRows;
    Text text;
    std::uint64_t lineFeeds = 0;  // in text
    std::int64_t minutes = 0;
    std::vector<std::pair<CompactInterval, std::int64_t>> kept;
};

bool SameDay(const LocalDay& a, const LocalDay& b) { return a.start == b.start && a.end == b.end; }

// A date group while it is counted: the local day and its earliest selected
// interval's time.
template <class RowType>
struct DayGroupOf {
    LocalDay day{0};
    TimeValue opener = 0;
    std::vector<RowType> rows;
    std::vector<std::uint32_t> runs;  // by key: where each protocol's rows begin
};
using DayGroup = DayGroupOf<Row>;
using KeyedDay = DayGroupOf<KeyedRow>;

// An interval over the limit, by its place among the sources.
struct LongInterval {
    TimeValue time = 0;
    std::uint32_t source = 0;
    std::uint32_t index = 0;
};

// The part of the report between two cuts of the time axis. Cuts fall on
// local midnights when split by date, so every day lies in one part whole.
struct Part {
    std::vector<DayGroup> days;       // in the order they were met, by time once counted
    std::vector<KeyedDay> keyedDays;  // the same for the text report's rows by key
    // The days' numbers by the start of their day: a protocol's days come
    // one after the other, but each protocol's anywhere among the others'.
    std::map<TimeValue, std::size_t> dayAt;
    std::vector<LongInterval> longOnes;
    std::vector<Piece> pieces;
    std::string warnings;
};

// The number of the day group of t among the part's days, made when new.
template <class Day>
std::size_t DayOf(std::vector<Day>& days, std::map<TimeValue, std::size_t>& dayAt, TimeValue t) {
    auto it = dayAt.upper_bound(t);
    if (it != dayAt.begin() && days[std::prev(it)->second].day.Contains(t)) return std::prev(it)->second;
    Day group;
    group.day = LocalDay(t);
    // A time that cannot be converted has no day; it never comes from a
    // protocol, whose stamps are all converted. It keeps an instant of its own.
    if (!group.day.Contains(t)) group.day.start = group.day.end = t;
    group.opener = t;
    dayAt.emplace_hint(it, group.day.start, days.size());
    days.push_back(std::move(group));
    return days.size() - 1;
}

// Counts the selected intervals of every source between its bounds into the
// part's groups (one group for all when not split by date), in the order of
// the sources; notes the intervals over the limit.
void CountPart(std::span<const Source> sources, const std::size_t* lower, const std::size_t* upper,
               bool byDate, const Grouping& g, std::int64_t limit, Part& part) {
    RowTable table;
    if (!byDate) part.days.resize(1);
    // A part holds a few dozen intervals of each protocol, too few for the
    // processor to see the stream: the start of a later protocol's stretch
    // is asked for while an earlier one is counted.
    constexpr std::size_t kAhead = 2;
    for (std::size_t s = 0; s < sources.size(); ++s) {
#if defined(__GNUC__)
        if (s + kAhead < sources.size()) {
            const CompactInterval* ahead = sources[s + kAhead].data + lower[s + kAhead];
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 2);
            __builtin_prefetch(ahead + 4);
            __builtin_prefetch(ahead + 6);
        }
#endif
        const Source& src = sources[s];
        const std::size_t begin = lower[s];
        const std::size_t end = upper[s];
        std::size_t current = byDate ? static_cast<std::size_t>(-1) : 0;
        table.Reset();
        for (std::size_t i = begin; i < end; ++i) {
            const CompactInterval& c = src.data[i];
            Row row;
            row.user = src.Id(c.user);
            row.project = src.Id(c.project);
            row.task = src.Id(c.task);
            if (!g.Selects(row.user, row.project, row.task)) continue;
            if (byDate &&
                (current == static_cast<std::size_t>(-1) || !part.days[current].day.Contains(c.time))) {
                current = DayOf(part.days, part.dayAt, c.time);
                table.Reset();
            }
            DayGroup& group = part.days[current];
            if (c.time < group.opener) group.opener = c.time;
            row.projectType = c.projectType;
            g.SetKey(row);
            const auto next = static_cast<std::uint32_t>(group.rows.size());
            const std::uint32_t at = table.Find(row.high, row.low, group.rows, next);
            if (at == next) {
                row.duration = c.duration;
                row.time = c.time;
                row.source = static_cast<std::uint32_t>(s);
                row.index = static_cast<std::uint32_t>(i);
                group.rows.push_back(row);
            } else {
                group.rows[at].duration += c.duration;
            }
            if (limit > 0 && c.duration > limit)
                part.longOnes.push_back(
                    LongInterval{c.time, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(i)});
        }
    }
    if (!byDate && part.days.front().rows.empty()) part.days.clear();
    if (byDate) {
        std::vector<DayGroup> days;
        days.reserve(part.days.size());
        for (const auto& [start, at] : part.dayAt) days.push_back(std::move(part.days[at]));
        part.days.swap(days);
        part.dayAt.clear();
    }
}

// CountPart for the date groups of the text report: each selected interval
// of a day becomes a keyed row of its own, added up when the day is sorted.
void CountKeyedPart(std::span<const Source> sources, const std::size_t* lower, const std::size_t* upper,
                    const KeyLayout& k, std::int64_t limit, Part& part) {
    // A protocol's stretch of a part is a few dozen intervals, too few for
    // the processor to see the stream: the stretches of the protocols a few
    // ahead are asked for, and their bounds before them.
    constexpr std::size_t kAhead = 4;
    for (std::size_t s = 0; s < sources.size(); ++s) {
#if defined(__GNUC__)
        if (s + 4 * kAhead < sources.size()) __builtin_prefetch(lower + s + 4 * kAhead);
        if (s + kAhead < sources.size()) {
            const CompactInterval* ahead = sources[s + kAhead].data + lower[s + kAhead];
            for (std::size_t line = 0; line < 8; ++line) __builtin_prefetch(ahead + 2 * line);
        }
#endif
        const Source& src = sources[s];
        const std::size_t begin = lower[s];
        const std::size_t end = upper[s];
        KeyedDay* group = nullptr;
        for (std::size_t i = begin; i < end; ++i) {
            const CompactInterval& c = src.data[i];
            const std::uint64_t key =
                k.userKey[src.Id(c.user)] | k.projectKey[src.Id(c.project)] | k.taskKey[src.Id(c.task)];
            if ((key & KeyLayout::kLeftOut) != 0) continue;
            if (group == nullptr || !group->day.Contains(c.time)) {
                group = &part.keyedDays[DayOf(part.keyedDays, part.dayAt, c.time)];
                group->runs.push_back(static_cast<std::uint32_t>(group->rows.size()));
            }
            if (c.time < group->opener) group->opener = c.time;
            group->rows.push_back(KeyedRow{key | k.typeKey[TypeClass(c.projectType)], c.duration});
            if (limit > 0 && c.duration > limit)
                part.longOnes.push_back(
                    LongInterval{c.time, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(i)});
        }
    }
    std::vector<KeyedDay> days;
    days.reserve(part.keyedDays.size());
    for (const auto& [start, at] : part.dayAt) days.push_back(std::move(part.keyedDays[at]));
    part.keyedDays.swap(days);
    part.dayAt.clear();
}

// The warnings of a part in the order of all intervals merged by time:
// noted source by source, each in time order, so a stable sort by time
// puts equal times in the order of the sources.
void LayWarnings(std::span<const Source> sources, const Grouping& g, std::int64_t limit, Part& part) {
    std::stable_sort(part.longOnes.begin(), part.longOnes.end(),
                     [](const LongInterval& a, const LongInterval& b) { return a.time < b.time; });
    for (const LongInterval& w : part.longOnes) {
        const Source& src = sources[w.source];
        const CompactInterval& c = src.data[w.index];
        AppendActivityWarning(part.warnings, c.time, g.table.Name(src.Id(c.user)),
                              g.table.Name(src.Id(c.project)), g.table.Name(src.Id(c.task)), c.duration,
                              limit);
    }
    std::vector<LongInterval>().swap(part.longOnes);
}

// The fields of the rows as the report writes them: every name's and
// type's quoted text with its separator, all in one block with room after
// the last, so that a field is copied in whole pieces of kPiece bytes (a
// few moves each, no call) and its length says where the next one starts.
class RowFields {
public:
    static constexpr std::size_t kPiece = 32;

    explicit RowFields(const ConsolidatedNames& names) : times_(kTimes) {
        for (const std::string& quoted : names.quotedName) Add(quoted);
        for (const std::string& quoted : names.quotedType) Add(quoted);
        block_.append(kPiece, '\0');
        for (std::size_t m = 0; m < times_.size(); ++m) {
            char text[64];
            const char* end = PutSecondsAsHMAndMinutes(text, static_cast<std::int64_t>(m) * 60);
            Time& t = times_[m];
            t.size = static_cast<std::uint8_t>(end - text);
            std::memcpy(t.text, text, sizeof t.text);
        }
    }

    // PutSecondsAsHMAndMinutes, and the rounded minutes added to minutes: the
    // text of the minutes of most rows is made once and copied whole.
    char* PutTime(char* out, std::int64_t seconds, std::int64_t& minutes) const {
        const std::int64_t rounded = seconds % 60 >= 30 ? seconds + 30 : seconds;
        if (rounded < 0 || rounded / 60 >= kTimes) {
            minutes += RoundToMinutes(seconds);
            return PutSecondsAsHMAndMinutes(out, seconds);
        }
        const Time& t = times_[static_cast<std::size_t>(rounded / 60)];
        minutes += rounded / 60;
        std::memcpy(out, t.text, sizeof t.text);
        return out + t.size;
    }
    std::string_view Name(NameId id) const { return At(id); }
    std::string_view Type(std::int32_t projectType) const {
        return At(fields_.size() - 6 + TypeClass(projectType));
    }

    // Copies field to out and returns its end; up to kPiece - 1 bytes after
    // the end are written too, so out must have that much room beyond it.
    // field must come from a block with kPiece - 1 bytes after it.
    static char* Put(char* out, std::string_view field) {
        for (std::size_t done = 0; done < field.size(); done += kPiece)
            std::memcpy(out + done, field.data() + done, kPiece);
        return out + field.size();
    }

private:
    struct Field {
        std::size_t offset;
        std::size_t size;
    };
    void Add(const std::string& quoted) {
        fields_.push_back(Field{block_.size(), quoted.size() + 1});
        block_ += quoted;
        block_ += ';';
    }
    std::string_view At(std::size_t i) const {
        return std::string_view(block_).substr(fields_[i].offset, fields_[i].size);
    }

    static constexpr std::int64_t kTimes = 4096;  // minutes
    struct Time {
        char text[16];  // at most "68:15;4095;"
        std::uint8_t size;
    };

    std::string block_;
    std::vector<Field> fields_;
    std::vector<Time> times_;
};

// The rows of a group as the report's lines, appended to text: the quoted
// names and the type's text are made once per run, the date's once per
// group. Returns the rows' rounded minutes.
// The names of a row: the store's numbers and the project type.
struct RowNames {
    NameId user;
    NameId project;
    NameId task;
    std::int32_t projectType;
};

template <class RowType, class NamesOf>
std::int64_t LayRowsOf(Text& text, const RowFields& fields, const std::string& prefix,
                       const ConsolidatedParams& p, const std::vector<RowType>& rows,
                       const NamesOf& namesOf) {
    // The date and its separator, with the room after it that Put reads.
    std::string date;
    if (!prefix.empty()) {
        date = prefix;
        date += ';';
        date.append(RowFields::kPiece, '\0');
    }
    const std::string_view dateField =
        std::string_view(date).substr(0, prefix.empty() ? 0 : prefix.size() + 1);
    std::int64_t minutes = 0;
    std::size_t size = text.size();
    for (const RowType& row : rows) {
        const RowNames n = namesOf(row);
        const std::string_view user = p.byUser ? fields.Name(n.user) : std::string_view();
        const std::string_view project = p.byProject ? fields.Name(n.project) : std::string_view();
        const std::string_view type = p.byProject ? fields.Type(n.projectType) : std::string_view();
        const std::string_view task = p.byTask ? fields.Name(n.task) : std::string_view();
        // The time, its three separators and the line end, and what Put
        // writes beyond a field's end.
        const std::size_t most = dateField.size() + user.size() + project.size() + type.size() + task.size() +
                                 72 + RowFields::kPiece;
        if (text.size() < size + most) text.resize(std::max(size + most, text.size() * 2));
        char* out = text.data() + size;
        out = RowFields::Put(out, dateField);
        out = RowFields::Put(out, user);
        out = RowFields::Put(out, project);
        out = RowFields::Put(out, type);
        out = RowFields::Put(out, task);
        out = fields.PutTime(out, row.duration, minutes);
        *out++ = ';';
        *out++ = '\r';
        *out++ = '\n';
        size = static_cast<std::size_t>(out - text.data());
    }
    text.resize(size);
    return minutes;
}

std::int64_t LayRows(Text& text, const RowFields& fields, const std::string& prefix,
                     const ConsolidatedParams& p, const std::vector<Row>& rows) {
    return LayRowsOf(text, fields, prefix, p, rows, [](const Row& row) {
        return RowNames{row.user, row.project, row.task, row.projectType};
    });
}

std::int64_t LayKeyedRows(Text& text, const RowFields& fields, const KeyLayout& k, const std::string& prefix,
                          const ConsolidatedParams& p, const std::vector<KeyedRow>& rows) {
    return LayRowsOf(text, fields, prefix, p, rows, [&](const KeyedRow& row) {
        return RowNames{k.User(row.key), k.Project(row.key), k.Task(row.key), k.Type(row.key)};
    });
}

// The selection and the groups of the report, for every output, without
// merging the protocols' intervals into one list: the time axis is cut into
// parts, each part counted on its own thread protocol by protocol, and the
// rows of a group that several protocols share added up after. lay(piece)
// turns a group's ordered rows into what take wants, on the threads; without
// lay, the rows are kept as the interval that made each first (with the
// store's numbers of its names) and its seconds;
// take(piece) gets the groups on the calling thread in the order of the
// report, and a false from it stops the run. Warnings are collected when
// limit is positive. Returns false when take did; anyRows says whether any
// interval was selected.
bool Consolidate(const IntervalStore& store, TimeValue from, TimeValue to, const ConsolidatedParams& p,
                 std::int64_t limit, unsigned threads, const std::function<void(Piece&)>& lay,
                 const std::function<bool(Piece&)>& take, std::string& warningText, bool& anyRows) {
    threads = ResolveThreadCount(threads);
    anyRows = false;
    const Grouping g(store, p);
    // The text report's date groups go by key where the names rank.
    const KeyLayout keys = lay && p.byDate ? KeyLayout(g) : KeyLayout();
    const bool keyed = keys.usable;

    std::vector<Source> sources;
    IntervalList ordered;  // a plain list that is not in time order, ordered
    const auto earlier = [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; };
    if (!store.runs.empty()) {
        for (const IntervalRun& run : store.runs)
            if (!run.intervals.empty())
                sources.push_back(Source{run.intervals.data(), run.intervals.size(), run.map.data()});
    } else if (!store.intervals.empty()) {
        const IntervalList* list = &store.intervals;
        if (!std::is_sorted(list->begin(), list->end(), earlier)) {
            ordered = store.intervals;
            std::stable_sort(ordered.begin(), ordered.end(), earlier);
            list = &ordered;
        }
        sources.push_back(Source{list->data(), list->size(), nullptr});
    }

    // The selected period of every source, then cuts of the time axis that
    // give parts of about equal size, from an even sample of the times.
    const std::size_t sourceCount = sources.size();
    std::vector<std::size_t> first(sourceCount), last(sourceCount);
    // Each source's first look is a miss of the cache: on the threads.
    ParallelFor(sourceCount, threads, [&](std::size_t s) {
        const CompactInterval* b = sources[s].data;
        const CompactInterval* e = b + sources[s].size;
        CompactInterval probe;
        probe.time = from;
        first[s] = static_cast<std::size_t>(std::lower_bound(b, e, probe, earlier) - b);
        probe.time = to;
        last[s] = std::max(first[s], static_cast<std::size_t>(std::upper_bound(b, e, probe, earlier) - b));
    });
    std::size_t n = 0;
    for (std::size_t s = 0; s < sourceCount; ++s) n += last[s] - first[s];
    // By date, at least 64 parts even on few threads: the texts of a part's
    // days wait for the writer together, and their room is used again. One
    // thread lays out and writes each part in turn, where every part only
    // costs a miss of the cache at the start of each protocol's stretch:
    // 16 parts (0.86 of the time of 64, 50 MB more at the peak).
    const std::size_t byDateParts = threads == 1 ? 16 : std::max<std::size_t>(std::size_t{threads} * 8, 64);
    const std::size_t wanted = std::min<std::size_t>(p.byDate ? byDateParts : threads, n / 256);
    std::vector<TimeValue> cuts;
    if (wanted > 1) {
        std::vector<TimeValue> sample;
        const std::size_t step = std::max<std::size_t>(1, n / (wanted * 64));
        std::size_t offset = 0;  // of the source's selection in all of them
        std::size_t at = step / 2;
        for (std::size_t s = 0; s < sourceCount; ++s) {
            const std::size_t size = last[s] - first[s];
            for (; at < offset + size; at += step)
                sample.push_back(sources[s].data[first[s] + at - offset].time);
            offset += size;
        }
        std::sort(sample.begin(), sample.end());
        for (std::size_t r = 1; r < wanted && !sample.empty(); ++r) {
            TimeValue cut = sample[sample.size() * r / wanted];
            if (p.byDate) cut = StartOfLocalDay(cut);
            if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
        }
    }
    const std::size_t parts = cuts.size() + 1;
    // Where each part begins in each source: bounds[k * sources + s], so
    // that a part reads its bounds one after the other.
    const std::size_t stride = std::max<std::size_t>(sourceCount, 1);
    // Never empty: a part's bounds are pointers into it, with no source too.
    std::vector<std::size_t> bounds((parts + 1) * stride);
    ParallelFor(sourceCount, threads, [&](std::size_t s) {
        const CompactInterval* data = sources[s].data;
        std::size_t* b = bounds.data() + s;
        b[0] = first[s];
        for (std::size_t k = 1; k < parts; ++k)
            b[k * stride] = static_cast<std::size_t>(
                FirstFrom(data + b[(k - 1) * stride], data + last[s], cuts[k - 1]) - data);
        b[parts * stride] = last[s];
    });

    std::vector<Part> part(parts);
    const auto addWarnings = [&](std::string& more) {
        if (more.empty()) return;
        if (!warningText.empty()) warningText += "\r\n";
        warningText += more;
        std::string().swap(more);
    };
    const auto finish = [&](Piece& piece) {
        if (lay) {
            lay(piece);
            return;
        }
        piece.kept.reserve(piece.rows.size());
        for (const Row& row : piece.rows) {
            const Source& src = sources[row.source];
            CompactInterval c = src.data[row.index];
            c.user = row.user;
            c.project = row.project;
            c.task = row.task;
            piece.kept.emplace_back(c, row.duration);
        }
        std::vector<Row>().swap(piece.rows);
    };
    const auto count = [&](std::size_t k) {
        if (keyed)
            CountKeyedPart(sources, bounds.data() + k * stride, bounds.data() + (k + 1) * stride, keys, limit,
                           part[k]);
        else
            CountPart(sources, bounds.data() + k * stride, bounds.data() + (k + 1) * stride, p.byDate, g,
                      limit, part[k]);
        if (limit > 0) LayWarnings(sources, g, limit, part[k]);
    };

    if (!p.byDate) {
        // One group: each part collapsed on its own, then neighbours merged
        // pairwise side by side.
        ParallelFor(parts, threads, [&](std::size_t k) {
            count(k);
            if (!part[k].days.empty()) Collapse(part[k].days.front().rows, g.packed);
        });
        std::vector<std::vector<Row>> rows(parts);
        for (std::size_t k = 0; k < parts; ++k)
            if (!part[k].days.empty()) rows[k] = std::move(part[k].days.front().rows);
        for (std::size_t step = 1; step < parts; step *= 2) {
            ParallelFor((parts + 2 * step - 1) / (2 * step), threads, [&](std::size_t j) {
                const std::size_t k = 2 * step * j;
                if (k + step >= parts) return;
                rows[k] = MergeCollapsed(rows[k], rows[k + step]);
                std::vector<Row>().swap(rows[k + step]);
            });
        }
        for (Part& each : part) addWarnings(each.warnings);
        if (rows.front().empty()) return true;
        anyRows = true;
        Piece piece;
        piece.day = from;
        piece.rows = std::move(rows.front());
        OrderRows(piece.rows, g);
        finish(piece);
        return take(piece);
    }

    const LocalDay dayOfFrom(from);
    // The parts are counted two per thread ahead of the one being taken: so
    // many that the writing thread seldom waits, so few that what they hold
    // stays a small part of the report.
    return ParallelForInOrder(
        parts, threads, std::size_t{threads} * 2,
        [&](std::size_t k) {
            Part& each = part[k];
            count(k);
            if (keyed) {
                std::vector<KeyedRow> scratch;
                each.pieces.resize(each.keyedDays.size());
                for (std::size_t d = 0; d < each.keyedDays.size(); ++d) {
                    KeyedDay& group = each.keyedDays[d];
                    Piece& piece = each.pieces[d];
                    piece.day = SameDay(group.day, dayOfFrom) ? from : group.opener;
                    SortAndSum(group.rows, group.runs, scratch);
                    piece.layout = &keys;
                    piece.keyedRows = std::move(group.rows);
                    lay(piece);
                }
                std::vector<KeyedDay>().swap(each.keyedDays);
                return;
            }
            each.pieces.resize(each.days.size());
            for (std::size_t d = 0; d < each.days.size(); ++d) {
                DayGroup& group = each.days[d];
                Piece& piece = each.pieces[d];
                // The day of from is the first group, and takes from as its date.
                piece.day = SameDay(group.day, dayOfFrom) ? from : group.opener;
                Collapse(group.rows, g.packed);
                OrderRows(group.rows, g);
                piece.rows = std::move(group.rows);
                finish(piece);
            }
            std::vector<DayGroup>().swap(each.days);
        },
        [&](std::size_t k) {
            Part& each = part[k];
            addWarnings(each.warnings);
            for (Piece& piece : each.pieces) {
                anyRows = true;
                if (!take(piece)) return false;
            }
            std::vector<Piece>().swap(each.pieces);
            return true;
        });
}

}  // namespace

bool WriteConsolidatedBody(ReportFile& file, const IntervalStore& store, TimeValue from, TimeValue to,
                           const ConsolidatedParams& p, std::int64_t limit, Prompts& prompts,
                           unsigned threads) {
    std::int64_t total = 0;
    std::string warningText;
    bool anyRows = false;
    const ConsolidatedNames names(store.names);
    const RowFields fields(names);
    // When no name holds a line feed, every row is one line.
    const bool rowIsLine = names.ranked && std::none_of(names.quotedType.begin(), names.quotedType.end(),
                                                        [](const std::string& text) {
                                                            return text.find('\n') != std::string::npos;
                                                        });
    // The room of the texts written, laid out again by the days that follow:
    // memory already touched instead of fresh pages, and no copy to size. A
    // few texts wait at a time, so a few rooms go round; a very large one is
    // let go.
    constexpr std::size_t kKeptRoom = std::size_t{16} << 20;
    std::mutex roomMutex;
    std::vector<Text> rooms;
    const std::function<void(Piece&)> lay = [&](Piece& piece) {
        const std::string prefix = p.byDate ? FormatLocalTime(piece.day, "%Y/%m/%d") : std::string();
        {
            const std::lock_guard lock(roomMutex);
            if (!rooms.empty()) {
                piece.text.swap(rooms.back());
                rooms.pop_back();
            }
        }
        piece.text.clear();
        const std::size_t rows = piece.layout ? piece.keyedRows.size() : piece.rows.size();
        piece.minutes = piece.layout
                            ? LayKeyedRows(piece.text, fields, *piece.layout, prefix, p, piece.keyedRows)
                            : LayRows(piece.text, fields, prefix, p, piece.rows);
        piece.lineFeeds =
            rowIsLine && prefix.find('\n') == std::string::npos
                ? rows
                : static_cast<std::uint64_t>(std::count(piece.text.begin(), piece.text.end(), '\n'));
        std::vector<Row>().swap(piece.rows);
        std::vector<KeyedRow>().swap(piece.keyedRows);
    };
    const auto take = [&](Piece& piece) {
        total += piece.minutes;
        const bool written =
            file.WriteCounted(std::string_view(piece.text.data(), piece.text.size()), piece.lineFeeds);
        if (piece.text.capacity() <= kKeptRoom) {
            const std::lock_guard lock(roomMutex);
            rooms.push_back(std::move(piece.text));
        }
        Text().swap(piece.text);
        return written;
    };
    if (!Consolidate(store, from, to, p, limit, threads, lay, take, warningText, anyRows)) return false;
    if (!p.byDate && !anyRows) return true;
    if (!file.Write(TotalsLine(p.byDate, p, total))) return false;
    ShowActivityWarnings(prompts, warningText);
    return true;
}

bool WriteConsolidatedWorkbook(ReportFile& file, std::string_view header, const IntervalStore& store,
                               TimeValue from, TimeValue to, const ConsolidatedParams& p, std::int64_t limit,
                               Prompts& prompts, std::uint32_t sheetRows, unsigned threads) {
    std::vector<XlsxColumn> columns;
    if (p.byDate) columns.push_back(XlsxColumn::Date);
    if (p.byUser) columns.push_back(XlsxColumn::Text);
    if (p.byProject) {
        columns.push_back(XlsxColumn::Text);  // the project
        columns.push_back(XlsxColumn::Text);  // its type
    }
    if (p.byTask) columns.push_back(XlsxColumn::Text);
    columns.push_back(XlsxColumn::Duration);
    columns.push_back(XlsxColumn::Minutes);
    const std::size_t width = columns.size();
    ReportWorkbook book(header, std::move(columns), sheetRows);
    if (!book.Open()) return false;

    const NameTable& n = store.names;
    std::array<std::string, 6> typeText;
    for (int code = 0; code <= 5; ++code) typeText[static_cast<std::size_t>(code)] = GetProjectTypeText(code);
    std::vector<XlsxCell> cells(width);
    const auto take = [&](Piece& piece) {
        for (const auto& [c, duration] : piece.kept) {
            std::size_t k = 0;
            if (p.byDate) cells[k++].value = piece.day;
            if (p.byUser) cells[k++].text = n.Name(c.user);
            if (p.byProject) {
                cells[k++].text = n.Name(c.project);
                cells[k++].text = typeText[TypeClass(c.projectType)];
            }
            if (p.byTask) cells[k++].text = n.Name(c.task);
            const std::int64_t minutes = RoundToMinutes(duration);
            cells[k++].value = minutes;
            cells[k].value = minutes;
            if (!book.AddRow(cells)) return false;
        }
        return true;
    };
    std::string warningText;
    bool anyRows = false;
    if (!Consolidate(store, from, to, p, limit, threads, {}, take, warningText, anyRows)) return false;
    if ((p.byDate || anyRows) && !book.AddTotals("Итого"_w)) return false;
    ShowActivityWarnings(prompts, warningText);
    return book.WriteTo(file);
}

void ForEachConsolidatedRow(const IntervalStore& store, TimeValue from, TimeValue to,
                            const ConsolidatedParams& p, const ConsolidatedRowVisitor& visit,
                            unsigned threads) {
    const auto take = [&](Piece& piece) {
        for (const auto& [first, seconds] : piece.kept) visit(piece.day, first, seconds);
        return true;
    };
    std::string warningText;
    bool anyRows = false;
    (void)Consolidate(store, from, to, p, 0, threads, {}, take, warningText, anyRows);
}

}  // namespace kavus
