#include "panel/models/UserEntryModel.h"

#include <QString>

#include "panel/UserEntryList.h"
#include "platform/Text1251.h"

namespace kavus {

namespace {

QString FromWindows1251(const std::string& text) {
    const std::string utf8 = Cp1251ToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

UserEntryModel::UserEntryModel(const UserEntryList& entries, QObject* parent)
    : QAbstractTableModel(parent), entries_(entries) {}

int UserEntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int UserEntryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kPanelColumnCount;
}

QVariant UserEntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= entries_.size() ||
        index.column() < 0 || index.column() >= kPanelColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return FromWindows1251(entries_[static_cast<std::size_t>(index.row())].GetCellText(index.column()));
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

QVariant UserEntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kPanelColumnCount) return {};
    if (role == Qt::DisplayRole) return FromWindows1251(entries_.GetHeadingText(section));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

void UserEntryModel::Reset() {
    beginResetModel();
    endResetModel();
}

void UserEntryModel::HeadingsChanged() { emit headerDataChanged(Qt::Horizontal, 0, kPanelColumnCount - 1); }

}  // namespace kavus
