#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/UserEntry.h"

namespace kavus {

// The panel's rows in display order, with the sort state.
class UserEntryList {
public:
    std::vector<UserEntry> entries;
    int sortColumn = 0;
    bool sortDescending = false;

    // Searches folderPath for "*.wlg", reconciles, reloads every entry, sorts.
    // A folder that cannot be listed finds no file (so every entry goes) and
    // gives false.
    bool Refresh(const std::string& folderPath);
    void Reconcile(const std::vector<std::string>& foundPaths);
    // The same, also telling for each entry afterwards which found path is its.
    void Reconcile(const std::vector<std::string>& foundPaths, std::vector<std::size_t>* foundAt);
    void SortEntries();
    int ClickColumn(int column);
    std::string GetHeadingText(int column) const;

    // The rows' protocol paths, in display order.
    std::vector<std::string> ProtocolPaths() const;

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    UserEntry& operator[](std::size_t i) { return entries[i]; }
    const UserEntry& operator[](std::size_t i) const { return entries[i]; }

private:
    void Reconcile(const std::vector<std::string>& foundPaths, std::vector<std::size_t>* foundAt,
                   bool* distinct);
    bool StillListed(std::vector<std::size_t>& foundAt);

    // The last refresh's listing, whose strings the next one reuses, and
    // whether it named no path twice.
    std::vector<std::string> found_;
    std::vector<FileStamp> stamps_;
    bool foundDistinct_ = false;
    std::vector<std::size_t> foundAt_;
    std::vector<std::uint8_t> taken_;
};

// The protocols of a folder in the order a freshly opened panel shows them
// (each row read as the panel reads it, sorted by the user column), for a
// report without a panel. False when the folder cannot be listed.
[[nodiscard]] bool ListProtocolsInDisplayOrder(const std::string& folderPath,
                                               std::vector<std::string>& paths);

// The plain heading of a column: "Пользователь", "Начало работы", ...
std::string GetPlainHeadingText(int column);

inline constexpr int kPanelColumnCount = 5;
inline constexpr int kPanelColumnWeights[kPanelColumnCount] = {4, 3, 6, 3, 4};

}  // namespace kavus
