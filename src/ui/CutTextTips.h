#pragma once

#include <QStyledItemDelegate>

namespace kavus {

// Cells of a list whose text is cut short by its column (a long project or
// task name) show the whole text as a tool tip when the mouse rests on them;
// a cell that shows all of its text shows none. Columns of fixed widths
// would otherwise hide the end of a name for good.
class CutTextTips : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tip for that cell laid out so: its whole text when the cell cuts
    // it short, else nothing.
    QString TipFor(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace kavus
