#include "viewer/qt/OpenProtocolViewer.h"

#include <vector>

#include "panel/UserEntry.h"
#include "viewer/ProtocolViewing.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {

void OpenProtocolViewer(QWidget* panel, UserEntry& entry, Prompts& prompts,
                        const CProtoViewer::TimelineOpener& timeline) {
    std::vector<ProtoRecord> records;
    if (!LoadProtocolForViewing(entry.protocolPath, prompts, records)) return;
    {
        CProtoViewer viewer(entry.userName, entry.protocolPath, prompts, panel);
        viewer.SetRecords(std::move(records));
        if (timeline) viewer.SetTimelineOpener(timeline);
        viewer.exec();
    }
    // The row follows what the file holds now, after an edit the saved content.
    entry.Reload();
}

}  // namespace kavus
