#include "viewer/qt/ProtoListView.h"

#include <QHeaderView>
#include <QTreeView>

#include "ui/CutTextTips.h"
#include "viewer/models/ProtoRecordModel.h"

namespace kavus {

void SetUpProtoList(QTreeView& list) {
    list.setRootIsDecorated(false);
    list.setItemsExpandable(false);
    list.setUniformRowHeights(true);
    list.setAllColumnsShowFocus(true);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setSortingEnabled(false);
    list.setTextElideMode(Qt::ElideRight);
    list.setItemDelegate(new CutTextTips(&list));
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* header = list.header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
}

void SetEqualColumnWidths(QTreeView& list) {
    const int width = list.contentsRect().width() / ProtoRecordModel::kColumnCount;
    for (int column = 0; column < ProtoRecordModel::kColumnCount; ++column)
        list.setColumnWidth(column, width);
}

}  // namespace kavus
