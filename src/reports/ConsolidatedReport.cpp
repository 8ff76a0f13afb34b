#include "reports/ConsolidatedReport.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <numeric>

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

// FormatSecondsAsHMAndMinutes appended in place: one row's time as
// "h:m;minutes;" (no hours below one), rounded to the minute, half a minute up.
void AppendSecondsAsHMAndMinutes(std::string& text, std::int64_t seconds) {
    const std::int64_t rounded = seconds % 60 >= 30 ? seconds + 30 : seconds;
    const auto number = [&](std::int64_t value, char end) {
        char digits[24];  // an int64 has at most 20 characters
        text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        text += end;
    };
    if (rounded >= 3600) number(rounded / 3600, ':');
    number((rounded % 3600) / 60, ';');
    number(rounded / 60, ';');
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
        if (!prefix.empty()) {
            text += prefix;
            text += ';';
        }
        if (byUser_) {
            text += names.quotedName[c.user];
            text += ';';
        }
        if (byProject_) {
            text += names.quotedName[c.project];
            text += ';';
            text += names.quotedType[TypeClass(c.projectType)];
            text += ';';
        }
        if (byTask_) {
            text += names.quotedName[c.task];
            text += ';';
        }
        AppendSecondsAsHMAndMinutes(text, duration);
        text += ";\r\n";
        minutes += RoundToMinutes(duration);
    });
    return minutes;
}

namespace {

// The intervals that the period and the filters select.
class Selection {
public:
    Selection(const IntervalStore& store, TimeValue from, TimeValue to, const ConsolidatedParams& p)
        : from_(from),
          to_(to),
          project_(store.names, p.projectFilter),
          task_(store.names, p.taskFilter),
          user_(store.names, p.userFilter) {}
    bool operator()(const CompactInterval& c) const {
        return from_ <= c.time && c.time <= to_ && project_.Matches(c.project) && task_.Matches(c.task) &&
               user_.Matches(c.user);
    }

private:
    TimeValue from_;
    TimeValue to_;
    NameFilter project_;
    NameFilter task_;
    NameFilter user_;
};

// A group of the report: the intervals [begin, end) of the store, of which
// the selected ones are counted; day is its date when split by date. What
// the group yields waits here until it is taken in order.
struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    TimeValue day = 0;
    std::string warnings;
    std::string text;
    std::int64_t minutes = 0;
    std::vector<std::pair<const CompactInterval*, std::int64_t>> rows;
};

// An interval that starts a date group: the one whose date differs from the
// current day's.
struct Opener {
    std::size_t index;
    TimeValue time;
};

bool SameDay(const LocalDay& a, const LocalDay& b) { return a.start == b.start && a.end == b.end; }

// The date groups' walk over [begin, end) from the current day: a selected
// interval outside it starts a group, and its day becomes the current one.
void WalkDays(const IntervalList& all, std::size_t begin, std::size_t end, const Selection& selected,
              LocalDay& day, std::vector<Opener>& openers) {
    for (std::size_t i = begin; i < end; ++i) {
        const CompactInterval& c = all[i];
        if (!selected(c) || day.Contains(c.time)) continue;
        openers.push_back(Opener{i, c.time});
        day = LocalDay(c.time);
    }
}

// Where the date groups begin: the walk of one thread from the day of from,
// done in chunks side by side. Each chunk walks from the day of its first
// selected interval; in order, a chunk's groups stand as they are when the
// walk before it ends on that same day or outside it, and it is walked again
// from where that walk ended otherwise.
std::vector<Piece> FindDays(const IntervalList& all, TimeValue from, const Selection& selected,
                            unsigned threads) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t n = all.size();
    const std::size_t chunks = std::max<std::size_t>(1, std::min<std::size_t>(threads * 4, n / 1024));
    struct Chunk {
        std::size_t end = 0;
        std::size_t first = kNone;  // the first selected interval
        LocalDay firstDay{0};
        LocalDay lastDay{0};
        std::vector<Opener> openers;  // the first selected interval's among them
    };
    std::vector<Chunk> chunk(chunks);
    ParallelFor(chunks, threads, [&](std::size_t k) {
        Chunk& c = chunk[k];
        const std::size_t begin = n * k / chunks;
        c.end = n * (k + 1) / chunks;
        std::size_t i = begin;
        while (i < c.end && !selected(all[i])) ++i;
        if (i == c.end) return;
        c.first = i;
        c.firstDay = LocalDay(all[i].time);
        c.lastDay = c.firstDay;
        c.openers.push_back(Opener{i, all[i].time});
        WalkDays(all, i + 1, c.end, selected, c.lastDay, c.openers);
    });

    std::vector<Opener> openers;
    LocalDay day(from);
    std::size_t firstSelected = kNone;
    for (Chunk& c : chunk) {
        if (c.first == kNone) continue;
        if (firstSelected == kNone) firstSelected = c.first;
        const bool opens = !day.Contains(all[c.first].time);
        if (opens || SameDay(day, c.firstDay)) {
            openers.insert(openers.end(), c.openers.begin() + (opens ? 0 : 1), c.openers.end());
            day = c.lastDay;
        } else {
            WalkDays(all, c.first, c.end, selected, day, openers);
        }
    }
    std::vector<Piece> pieces;
    if (firstSelected == kNone) return pieces;
    // Up to the first group that an interval opened, the day of from.
    if (openers.empty() || openers.front().index != firstSelected) {
        Piece& piece = pieces.emplace_back();
        piece.begin = 0;
        piece.end = openers.empty() ? n : openers.front().index;
        piece.day = from;
    }
    for (std::size_t k = 0; k < openers.size(); ++k) {
        Piece& piece = pieces.emplace_back();
        piece.begin = openers[k].index;
        piece.end = k + 1 < openers.size() ? openers[k + 1].index : n;
        piece.day = openers[k].time;
    }
    return pieces;
}

// The selection and the groups of the report, for every output. The groups
// are counted on up to `threads` threads, and lay(group, piece) empties a
// counted group into its piece there; take(piece) then gets the pieces on the
// calling thread in the order of the report, and a false from it stops the
// run. Without the date, the one group is counted in slices whose rows are
// added up in order. Warnings are collected when limit is positive. Returns
// false when take did; anyRows says whether any interval was selected.
bool Consolidate(const IntervalStore& store, TimeValue from, TimeValue to, const ConsolidatedParams& p,
                 std::int64_t limit, unsigned threads,
                 const std::function<void(ConsolidatedGroup&, Piece&)>& lay,
                 const std::function<bool(Piece&)>& take, std::string& warningText, bool& anyRows) {
    threads = ResolveThreadCount(threads);
    const Selection selected(store, from, to, p);
    const auto names = std::make_shared<const ConsolidatedNames>(store.names);
    const IntervalList& all = store.intervals;
    const auto count = [&](const Piece& piece, ConsolidatedGroup& group) {
        for (std::size_t i = piece.begin; i < piece.end; ++i)
            if (selected(all[i])) group.Add(all[i]);
    };
    const auto addWarnings = [&](std::string& more) {
        if (more.empty()) return;
        if (!warningText.empty()) warningText += "\r\n";
        warningText += more;
        std::string().swap(more);
    };

    if (!p.byDate) {
        const std::size_t slices =
            std::max<std::size_t>(1, std::min<std::size_t>(threads, all.size() / 1024));
        std::vector<Piece> pieces(slices);
        std::vector<std::unique_ptr<ConsolidatedGroup>> groups(slices);
        ParallelFor(slices, threads, [&](std::size_t k) {
            pieces[k].begin = all.size() * k / slices;
            pieces[k].end = all.size() * (k + 1) / slices;
            groups[k] = std::make_unique<ConsolidatedGroup>(store, names, p.byUser, p.byProject, p.byTask,
                                                            pieces[k].warnings, limit);
            count(pieces[k], *groups[k]);
        });
        // Pairs of neighbours side by side: each absorbs the one after it,
        // so the rows come in the order of the slices one after the other.
        for (std::size_t step = 1; step < slices; step *= 2) {
            ParallelFor((slices + 2 * step - 1) / (2 * step), threads, [&](std::size_t j) {
                const std::size_t k = 2 * step * j;
                if (k + step < slices) groups[k]->Absorb(*groups[k + step]);
            });
        }
        for (Piece& piece : pieces) addWarnings(piece.warnings);
        anyRows = !groups.front()->empty();
        if (!anyRows) return true;
        Piece& piece = pieces.front();
        piece.day = from;
        lay(*groups.front(), piece);
        return take(piece);
    }

    std::vector<Piece> pieces = FindDays(all, from, selected, threads);
    anyRows = !pieces.empty();
    // The groups are counted a few per thread ahead of the one being taken,
    // so that what they hold stays a small part of the report.
    return ParallelForInOrder(
        pieces.size(), threads, std::size_t{threads} * 4,
        [&](std::size_t k) {
            Piece& piece = pieces[k];
            ConsolidatedGroup group(store, names, p.byUser, p.byProject, p.byTask, piece.warnings, limit);
            count(piece, group);
            lay(group, piece);
        },
        [&](std::size_t k) {
            Piece& piece = pieces[k];
            addWarnings(piece.warnings);
            const bool taken = take(piece);
            std::string().swap(piece.text);
            std::vector<std::pair<const CompactInterval*, std::int64_t>>().swap(piece.rows);
            return taken;
        });
}

// Rows handed over as they are, for the outputs that format them themselves.
void KeepRows(ConsolidatedGroup& group, Piece& piece) {
    group.Drain(
        [&](const CompactInterval& c, std::int64_t seconds) { piece.rows.emplace_back(&c, seconds); });
}

}  // namespace

bool WriteConsolidatedBody(ReportFile& file, const IntervalStore& store, TimeValue from, TimeValue to,
                           const ConsolidatedParams& p, std::int64_t limit, Prompts& prompts,
                           unsigned threads) {
    std::int64_t total = 0;
    std::string warningText;
    bool anyRows = false;
    const auto lay = [&](ConsolidatedGroup& group, Piece& piece) {
        piece.minutes =
            group.Lay(p.byDate ? FormatLocalTime(piece.day, "%Y/%m/%d") : std::string(), piece.text);
    };
    const auto take = [&](Piece& piece) {
        total += piece.minutes;
        return file.Write(piece.text);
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
        for (const auto& [first, duration] : piece.rows) {
            const CompactInterval& c = *first;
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
    if (!Consolidate(store, from, to, p, limit, threads, KeepRows, take, warningText, anyRows)) return false;
    if ((p.byDate || anyRows) && !book.AddTotals("Итого"_w)) return false;
    ShowActivityWarnings(prompts, warningText);
    return book.WriteTo(file);
}

void ForEachConsolidatedRow(const IntervalStore& store, TimeValue from, TimeValue to,
                            const ConsolidatedParams& p, const ConsolidatedRowVisitor& visit,
                            unsigned threads) {
    const auto take = [&](Piece& piece) {
        for (const auto& [first, seconds] : piece.rows) visit(piece.day, *first, seconds);
        return true;
    };
    std::string warningText;
    bool anyRows = false;
    (void)Consolidate(store, from, to, p, 0, threads, KeepRows, take, warningText, anyRows);
}

}  // namespace kavus
