#pragma once

class QWidget;

namespace kavus {

struct UserEntry;
class Prompts;

// A click on one panel row: load, report read errors, show the viewer (and
// through it the editor), then reload the row.
void OpenProtocolViewer(QWidget* panel, UserEntry& entry, Prompts& prompts);

}  // namespace kavus
