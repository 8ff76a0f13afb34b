#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <vector>

#include "protocol/ProtoRecord.h"
#include "viewer/RecordListObserver.h"

namespace kavus {

// The five columns of the protocol lists over a record list that someone else
// owns (the viewer or the editor). Cell texts are made when a row is painted,
// so a protocol of any length costs nothing to show.
class ProtoRecordModel final : public QAbstractTableModel, public RecordListObserver {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;

    explicit ProtoRecordModel(const std::vector<ProtoRecord>& records, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The owner's list changed as a whole.
    void Reset();

    void BeforeInsert(std::size_t index) override;
    void AfterInsert() override;
    void BeforeRemove(std::size_t first, std::size_t count) override;
    void AfterRemove() override;

    // A Windows-1251 text as shown in the lists.
    static QString Text(std::string_view cp1251);

private:
    const std::vector<ProtoRecord>& records_;
    QString headings_[kColumnCount];
};

}  // namespace kavus
