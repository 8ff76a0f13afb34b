#include "panel/UserEntryList.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "platform/FileAccess.h"
#include "platform/Text1251.h"
#include "platform/WorkerPool.h"

namespace kavus {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Byte order of Windows-1251: every byte taken as unsigned.
int CompareBytes(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareTimes(TimeValue a, TimeValue b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareByColumn(const UserEntry& a, const UserEntry& b, int column) {
    switch (column) {
        case 0:
            return CompareBytes(a.userName, b.userName);
        case 1:
            return CompareTimes(a.workStart, b.workStart);
        case 2:
            return CompareBytes(a.projectText, b.projectText);
        case 3:
            return CompareTimes(a.projectStart, b.projectStart);
        case 4:
            return CompareBytes(a.taskText, b.taskText);
        default:
            return 0;
    }
}

}  // namespace

std::string GetPlainHeadingText(int column) {
    switch (column) {
        case 0:
            return std::string("Пользователь"_w);
        case 1:
            return std::string("Начало работы"_w);
        case 2:
            return std::string("Текущий проект"_w);
        case 3:
            return std::string("Начало проекта"_w);
        case 4:
            return std::string("Текущая задача"_w);
        default:
            return std::string();
    }
}

bool UserEntryList::Refresh(const std::string& folderPath) {
    // Rollback copies end in ".rb": the same look at the folder spares every
    // row the look at its four names.
    bool copies = false;
    bool same = false;
    const bool listed = FindFilesWithStamps(folderPath, ".wlg", ".rb", found_, stamps_, copies, 0, &same);
    if (!listed) {
        found_.clear();
        stamps_.clear();
        foundDistinct_ = true;
    }
    std::vector<std::size_t>& foundAt = foundAt_;
    if (!(listed && same && foundDistinct_ && StillListed(foundAt)))
        Reconcile(found_, &foundAt, &foundDistinct_);
    const std::vector<FileStamp>& stamps = stamps_;
    // Today's bounds once for all rows: the C library's local-time lock would
    // otherwise be taken for every protocol.
    RowClock clock = CurrentRowClock();
    clock.copiesInFolder = !listed || copies;
    const auto failed = [this](std::size_t i) {
        // Out of memory for this protocol: the row says it was not read.
        UserEntry& entry = entries[i];
        entry.watch->Forget();
        entry.shownPart = 0;
        entry.projectText = "Не удалось открыть файл "_w;
        entry.projectText += PathToCp1251(entry.protocolPath);
    };
    // A row whose protocol did not change is only looked at, here. Every
    // other row reads its own file with its own parser on the pool's
    // threads, so thousands of protocols are read side by side and a few
    // start no thread.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        try {
            if (!entries[i].RefreshIfUnchanged(clock, stamps[foundAt[i]])) changed.push_back(i);
        } catch (const std::exception&) {
            failed(i);
        }
    }
    PoolFor(changed.size(), 0, [this, &clock, &changed, &failed, &stamps, &foundAt](std::size_t k) {
        try {
            const std::size_t i = changed[k];
            entries[i].Refresh(clock, &stamps[foundAt[i]]);
        } catch (const std::exception&) {
            failed(changed[k]);
        }
    });
    SortEntries();
    return listed;
}

std::vector<std::string> UserEntryList::ProtocolPaths() const {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const UserEntry& entry : entries) paths.push_back(entry.protocolPath);
    return paths;
}

bool ListProtocolsInDisplayOrder(const std::string& folderPath, std::vector<std::string>& paths) {
    UserEntryList list;
    const bool listed = list.Refresh(folderPath);
    paths = list.ProtocolPaths();
    return listed;
}

void UserEntryList::Reconcile(const std::vector<std::string>& foundPaths) {
    Reconcile(foundPaths, nullptr, nullptr);
}

void UserEntryList::Reconcile(const std::vector<std::string>& foundPaths, std::vector<std::size_t>* foundAt) {
    Reconcile(foundPaths, foundAt, nullptr);
}

bool UserEntryList::StillListed(std::vector<std::size_t>& foundAt) {
    // The listing found the paths of the last one, none twice: when every row
    // still stands for one of them, each its own, reconciling would keep
    // every row where it is, each with the path it had.
    const std::size_t n = found_.size();
    if (entries.size() != n) return false;
    taken_.assign(n, 0);
    foundAt.resize(n);
    for (std::size_t e = 0; e < n; ++e) {
        const std::size_t at = entries[e].listedAt;
        if (at >= n || taken_[at] || found_[at] != entries[e].protocolPath) return false;
        taken_[at] = 1;
        foundAt[e] = at;
    }
    return true;
}

void UserEntryList::Reconcile(const std::vector<std::string>& foundPaths, std::vector<std::size_t>* foundAt,
                              bool* distinct) {
    // Each found path keeps at most one entry alive, the first one in list
    // order; a path found twice keeps two. A hash of the found paths makes
    // this linear, which matters with thousands of protocols per refresh.
    // For every distinct path: its first occurrence not yet claimed, and the
    // last one, to chain further occurrences in order.
    struct Occurrences {
        std::size_t nextFree;
        std::size_t last;
    };
    if (foundAt) foundAt->clear();
    std::unordered_map<std::string_view, Occurrences> byPath;
    byPath.reserve(foundPaths.size());
    std::vector<std::size_t> nextSame(foundPaths.size(), kNone);
    for (std::size_t i = 0; i < foundPaths.size(); ++i) {
        const auto [it, inserted] = byPath.try_emplace(foundPaths[i], Occurrences{i, i});
        if (!inserted) {
            nextSame[it->second.last] = i;
            it->second.last = i;
        }
    }

    if (distinct) *distinct = byPath.size() == foundPaths.size();

    std::vector<bool> claimed(foundPaths.size(), false);
    std::size_t kept = 0;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto it = byPath.find(entries[e].protocolPath);
        if (it == byPath.end() || it->second.nextFree == kNone) continue;  // its file is gone
        claimed[it->second.nextFree] = true;
        entries[e].listedAt = it->second.nextFree;
        if (foundAt) foundAt->push_back(it->second.nextFree);
        it->second.nextFree = nextSame[it->second.nextFree];
        if (kept != e) entries[kept] = std::move(entries[e]);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());

    for (std::size_t i = 0; i < foundPaths.size(); ++i) {
        if (!claimed[i]) {
            entries.emplace_back(foundPaths[i]).listedAt = i;
            if (foundAt) foundAt->push_back(i);
        }
    }
}

void UserEntryList::SortEntries() {
    const int column = sortColumn;
    // Mostly the rows are in order from the refresh before: a stable sort
    // would leave them as they are, at the cost of moving every row.
    const bool inOrder =
        std::is_sorted(entries.begin(), entries.end(), [&](const UserEntry& a, const UserEntry& b) {
            const int c = CompareByColumn(a, b, column);
            return sortDescending ? c > 0 : c < 0;
        });
    if (inOrder) return;
    if (sortDescending) {
        std::stable_sort(entries.begin(), entries.end(), [column](const UserEntry& a, const UserEntry& b) {
            return CompareByColumn(a, b, column) > 0;
        });
    } else {
        std::stable_sort(entries.begin(), entries.end(), [column](const UserEntry& a, const UserEntry& b) {
            return CompareByColumn(a, b, column) < 0;
        });
    }
}

int UserEntryList::ClickColumn(int column) {
    const int previous = sortColumn;
    if (column < 0 || column >= kPanelColumnCount) return previous;  // no such heading
    if (column == sortColumn) {
        sortDescending = !sortDescending;
    } else {
        sortColumn = column;
        sortDescending = false;
    }
    SortEntries();
    return previous;
}

std::string UserEntryList::GetHeadingText(int column) const {
    std::string text = GetPlainHeadingText(column);
    if (column == sortColumn && !text.empty()) text += sortDescending ? " -" : " +";
    return text;
}

}  // namespace kavus
