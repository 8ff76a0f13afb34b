#include "viewer/models/ProtoRecordModel.h"

#include <string>

#include "platform/Text1251.h"

namespace kavus {

QString ProtoRecordModel::Text(std::string_view cp1251) {
    // The models sit below the widgets, so they convert here rather than
    // through the helpers of the window layer.
    const std::string utf8 = Cp1251ToUtf8(cp1251);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

ProtoRecordModel::ProtoRecordModel(const std::vector<ProtoRecord>& records, QObject* parent)
    : QAbstractTableModel(parent), records_(records) {
    headings_[0] = Text("Дата начала"_w);
    headings_[1] = Text("Проект"_w);
    headings_[2] = Text("Задача"_w);
    headings_[3] = Text("Тип"_w);
    headings_[4] = Text("Пользователь"_w);
}

int ProtoRecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int ProtoRecordModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProtoRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= records_.size()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return Text(records_[static_cast<std::size_t>(index.row())].GetColumnText(index.column()));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
    }
}

QVariant ProtoRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
        case Qt::DisplayRole:
            return headings_[section];
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
    }
}

void ProtoRecordModel::Reset() {
    beginResetModel();
    endResetModel();
}

void ProtoRecordModel::BeforeInsert(std::size_t index) {
    const int row = static_cast<int>(index);
    beginInsertRows(QModelIndex(), row, row);
}

void ProtoRecordModel::AfterInsert() { endInsertRows(); }

void ProtoRecordModel::BeforeRemove(std::size_t first, std::size_t count) {
    const int row = static_cast<int>(first);
    beginRemoveRows(QModelIndex(), row, row + static_cast<int>(count) - 1);
}

void ProtoRecordModel::AfterRemove() { endRemoveRows(); }

}  // namespace kavus
