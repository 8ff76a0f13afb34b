#include "app/PanelCommands.h"

#include "app/ConsoleReports.h"
#include "panel/qt/KAVUSDlg.h"
#include "ui/QtPrompts.h"
#include "viewer/qt/OpenProtocolViewer.h"

namespace kavus {

void ConnectPanelCommands(CKAVUSDlg& panel) {
    panel.SetViewerOpener(
        [&panel](UserEntry& entry) { OpenProtocolViewer(&panel, entry, panel.PanelPrompts()); });
    panel.SetReportRunner([&panel](int command) {
        // A report's windows belong to the panel; its outcome has been shown
        // to the user by then, so nothing is left to do with it here.
        QtPrompts windows(&panel);
        if (command == kCmdConsolidatedReport) (void)RunConsolidatedInConsole(panel.Entries(), windows);
        if (command == kCmdUsageStatistics) (void)RunUsageStatisticsInConsole(panel.Entries(), windows);
    });
}

}  // namespace kavus
