#pragma once

#include <QAbstractTableModel>

namespace kavus {

class UserEntryList;

// The panel's rows as a table: row i is entry i, five columns with the cell
// texts and, in the heading, the sort mark. The list belongs to the panel;
// the panel calls Reset after every change of order or content.
class UserEntryModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit UserEntryModel(const UserEntryList& entries, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The entries were replaced, reordered or reloaded.
    void Reset();
    // The sort state changed: the headings carry a new mark.
    void HeadingsChanged();

private:
    const UserEntryList& entries_;
};

}  // namespace kavus
