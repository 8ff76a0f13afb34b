#pragma once

class QTreeView;

namespace kavus {

// The protocol lists of the viewer and the editor: report style, whole rows
// selected, several rows at a time, headers that do not sort, no tree
// decoration; rows of one height so that the view never measures them all.
void SetUpProtoList(QTreeView& list);

// Every column as wide as the list's client width divided by five. The width
// is taken before any row is shown, so it does not leave room for a vertical
// scroll bar.
void SetEqualColumnWidths(QTreeView& list);

}  // namespace kavus
