#include "reports/ConsolidatedReport.h"

#include <algorithm>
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

std::size_t ConsolidatedGroup::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (const NameId v : {k.user, k.project, k.typeClass, k.task}) {
        h ^= v;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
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

void ConsolidatedGroup::Absorb(ConsolidatedGroup& later) {
    for (const Row& row : later.rows_) {
        const CompactInterval& c = *row.first;
        const Key key{byUser_ ? c.user : 0, byProject_ ? c.project : 0,
                      byProject_ ? TypeClass(c.projectType) : 0, byTask_ ? c.task : 0};
        const auto [it, inserted] = rowOf_.try_emplace(key, rows_.size());
        if (inserted) {
            rows_.push_back(row);
        } else {
            rows_[it->second].duration += row.duration;
        }
    }
    later.rows_.clear();
    later.rowOf_.clear();
}

void ConsolidatedGroup::Add(const CompactInterval& c) {
    // Rows are told apart by the numbers of their grouped names here; the
    // byte strings of the keys only decide their order when written.
    const Key key{byUser_ ? c.user : 0, byProject_ ? c.project : 0, byProject_ ? TypeClass(c.projectType) : 0,
                  byTask_ ? c.task : 0};
    const auto [it, inserted] = rowOf_.try_emplace(key, rows_.size());
    if (inserted) {
        rows_.push_back(Row{&c, c.duration});
    } else {
        rows_[it->second].duration += c.duration;
    }
    const NameTable& n = store_.names;
    AppendActivityWarning(warningText_, c.time, n.Name(c.user), n.Name(c.project), n.Name(c.task), c.duration,
                          limit_);
}

std::vector<std::size_t> ConsolidatedGroup::OrderByKey() {
    std::vector<std::size_t> order;
    const ConsolidatedNames& names = *names_;
    if (names.ranked) {
        order.resize(rows_.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const auto rankOf = [&](std::size_t i) {
            const CompactInterval& c = *rows_[i].first;
            return std::array<std::uint32_t, 4>{byUser_ ? names.nameRank[c.user] : 0,
                                                byProject_ ? names.nameRank[c.project] : 0,
                                                byProject_ ? names.typeRank[TypeClass(c.projectType)] : 0,
                                                byTask_ ? names.nameRank[c.task] : 0};
        };
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return rankOf(a) < rankOf(b); });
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
        text += FormatSecondsAsHMAndMinutes(duration);
        text += ";\r\n";
        minutes += RoundToMinutes(duration);
    });
    return minutes;
}

namespace {

// The selection and the groups of the report, for either output:
// writeGroup(group, day) writes the rows of a group (day is the current day
// when split by date) and returns false when that failed, adding the group's
// minutes to the total it is given; writeTotals(byDate, minutes) ends the rows.
// Without prompts, no warnings are counted or shown.
template <class WriteGroup, class WriteTotals>
bool Consolidate(const IntervalStore& store, TimeValue from, TimeValue to, const ConsolidatedParams& p,
                 std::int64_t limit, Prompts* prompts, WriteGroup&& writeGroup, WriteTotals&& writeTotals) {
    if (prompts == nullptr) limit = 0;
    const NameFilter byProject(store.names, p.projectFilter);
    const NameFilter byTask(store.names, p.taskFilter);
    const NameFilter byUser(store.names, p.userFilter);
    const auto selected = [&](const CompactInterval& c) {
        return from <= c.time && c.time <= to && byProject.Matches(c.project) && byTask.Matches(c.task) &&
               byUser.Matches(c.user);
    };
    std::string warningText;
    ConsolidatedGroup group(store, p.byUser, p.byProject, p.byTask, warningText, limit);
    std::int64_t total = 0;

    if (!p.byDate) {
        for (const CompactInterval& c : store.intervals) {
            if (selected(c)) group.Add(c);
        }
        if (group.empty()) return true;
        if (!writeGroup(group, from, total) || !writeTotals(false, total)) return false;
        if (prompts != nullptr) ShowActivityWarnings(*prompts, warningText);
        return true;
    }

    // A group collects the selected intervals of one local date; it is
    // written when an interval of another date comes, and that interval's
    // start becomes the current day.
    TimeValue currentDay = from;
    LocalDay day(currentDay);
    for (const CompactInterval& c : store.intervals) {
        if (!selected(c)) continue;
        if (!day.Contains(c.time)) {
            if (!group.empty() && !writeGroup(group, currentDay, total)) return false;
            currentDay = c.time;
            day = LocalDay(currentDay);
        }
        group.Add(c);
    }
    if (!group.empty() && !writeGroup(group, currentDay, total)) return false;
    if (!writeTotals(true, total)) return false;
    if (prompts != nullptr) ShowActivityWarnings(*prompts, warningText);
    return true;
}

}  // namespace

bool WriteConsolidatedBody(ReportFile& file, const IntervalStore& store, TimeValue from, TimeValue to,
                           const ConsolidatedParams& p, std::int64_t limit, Prompts& prompts,
                           unsigned threads) {
    threads = ResolveThreadCount(threads);
    const NameFilter byProject(store.names, p.projectFilter);
    const NameFilter byTask(store.names, p.taskFilter);
    const NameFilter byUser(store.names, p.userFilter);
    const auto selected = [&](const CompactInterval& c) {
        return from <= c.time && c.time <= to && byProject.Matches(c.project) && byTask.Matches(c.task) &&
               byUser.Matches(c.user);
    };
    const auto names = std::make_shared<const ConsolidatedNames>(store.names);
    const IntervalList& all = store.intervals;

    // A piece of the work: the intervals [begin, end) of the store, of which
    // the selected ones are counted into one group; day is its date when
    // split by date.
    struct Piece {
        std::size_t begin;
        std::size_t end;
        TimeValue day;
        std::string warnings;
        std::string text;
        std::int64_t minutes = 0;
    };
    std::vector<Piece> pieces;
    if (p.byDate) {
        // A group collects the selected intervals of one local date; it ends
        // where an interval of another date comes, and that interval's start
        // becomes the current day. Finding the ends is a light pass; the
        // groups are then counted side by side.
        TimeValue currentDay = from;
        LocalDay day(currentDay);
        std::size_t begin = 0;
        bool any = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const CompactInterval& c = all[i];
            if (!selected(c)) continue;
            if (!day.Contains(c.time)) {
                if (any) pieces.push_back(Piece{begin, i, currentDay, {}, {}, 0});
                currentDay = c.time;
                day = LocalDay(currentDay);
                begin = i;
                any = false;
            }
            any = true;
        }
        if (any) pieces.push_back(Piece{begin, all.size(), currentDay, {}, {}, 0});
    } else {
        // One group, counted in slices whose rows are then added up in order.
        const std::size_t slices =
            std::max<std::size_t>(1, std::min<std::size_t>(threads * 4, all.size() / 1024));
        for (std::size_t k = 0; k < slices; ++k)
            pieces.push_back(Piece{all.size() * k / slices, all.size() * (k + 1) / slices, from, {}, {}, 0});
    }

    const auto count = [&](Piece& piece, ConsolidatedGroup& group) {
        for (std::size_t i = piece.begin; i < piece.end; ++i)
            if (selected(all[i])) group.Add(all[i]);
    };
    std::int64_t total = 0;
    std::string warningText;
    const auto addWarnings = [&](const std::string& more) {
        if (more.empty()) return;
        if (!warningText.empty()) warningText += "\r\n";
        warningText += more;
    };

    if (!p.byDate) {
        std::vector<std::unique_ptr<ConsolidatedGroup>> groups(pieces.size());
        ParallelFor(pieces.size(), threads, [&](std::size_t k) {
            groups[k] = std::make_unique<ConsolidatedGroup>(store, names, p.byUser, p.byProject, p.byTask,
                                                            pieces[k].warnings, limit);
            count(pieces[k], *groups[k]);
        });
        ConsolidatedGroup& group = *groups.front();
        for (std::size_t k = 1; k < groups.size(); ++k) group.Absorb(*groups[k]);
        for (const Piece& piece : pieces) addWarnings(piece.warnings);
        if (group.empty()) return true;
        bool written = true;
        total += group.Write(file, std::string(), written);
        if (!written || !file.Write(TotalsLine(false, p, total))) return false;
        ShowActivityWarnings(prompts, warningText);
        return true;
    }

    // Days are laid out side by side a window at a time, so that the text
    // held in memory stays a small part of the report, and written in order.
    const std::size_t window = std::size_t{threads} * 16;
    for (std::size_t first = 0; first < pieces.size(); first += window) {
        const std::size_t last = std::min(pieces.size(), first + window);
        ParallelFor(last - first, threads, [&](std::size_t k) {
            Piece& piece = pieces[first + k];
            ConsolidatedGroup group(store, names, p.byUser, p.byProject, p.byTask, piece.warnings, limit);
            count(piece, group);
            piece.minutes = group.Lay(FormatLocalTime(piece.day, "%Y/%m/%d"), piece.text);
        });
        for (std::size_t k = first; k < last; ++k) {
            Piece& piece = pieces[k];
            if (!file.Write(piece.text)) return false;
            total += piece.minutes;
            addWarnings(piece.warnings);
            std::string().swap(piece.text);
            std::string().swap(piece.warnings);
        }
    }
    if (!file.Write(TotalsLine(true, p, total))) return false;
    ShowActivityWarnings(prompts, warningText);
    return true;
}

bool WriteConsolidatedWorkbook(ReportFile& file, std::string_view header, const IntervalStore& store,
                               TimeValue from, TimeValue to, const ConsolidatedParams& p, std::int64_t limit,
                               Prompts& prompts, std::uint32_t sheetRows) {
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
    bool ok = true;
    const auto writeGroup = [&](ConsolidatedGroup& group, TimeValue day, std::int64_t& total) {
        group.Drain([&](const CompactInterval& c, std::int64_t duration) {
            std::size_t k = 0;
            if (p.byDate) cells[k++].value = day;
            if (p.byUser) cells[k++].text = n.Name(c.user);
            if (p.byProject) {
                cells[k++].text = n.Name(c.project);
                cells[k++].text = typeText[TypeClass(c.projectType)];
            }
            if (p.byTask) cells[k++].text = n.Name(c.task);
            const std::int64_t minutes = RoundToMinutes(duration);
            cells[k++].value = minutes;
            cells[k].value = minutes;
            total += minutes;
            ok = ok && book.AddRow(cells);
        });
        return ok;
    };
    const auto writeTotals = [&](bool, std::int64_t) { return book.AddTotals("Итого"_w); };
    return Consolidate(store, from, to, p, limit, &prompts, writeGroup, writeTotals) && book.WriteTo(file);
}

void ForEachConsolidatedRow(const IntervalStore& store, TimeValue from, TimeValue to,
                            const ConsolidatedParams& p, const ConsolidatedRowVisitor& visit) {
    const auto eachRow = [&](ConsolidatedGroup& group, TimeValue day, std::int64_t&) {
        group.Drain([&](const CompactInterval& c, std::int64_t duration) { visit(day, c, duration); });
        return true;
    };
    (void)Consolidate(store, from, to, p, 0, nullptr, eachRow, [](bool, std::int64_t) { return true; });
}

}  // namespace kavus
