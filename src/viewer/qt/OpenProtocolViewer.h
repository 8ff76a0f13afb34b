#pragma once

#include "viewer/qt/ProtoViewer.h"

class QWidget;

namespace kavus {

struct UserEntry;
class Prompts;

// A click on one panel row: load, report read errors, show the viewer (and
// through it the editor), then reload the row.
// timeline, when given, is the way from the viewer's button "Хронология дня"
// into the day timeline of this protocol.
void OpenProtocolViewer(QWidget* panel, UserEntry& entry, Prompts& prompts,
                        const CProtoViewer::TimelineOpener& timeline = {});

}  // namespace kavus
