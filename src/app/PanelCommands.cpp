#include "app/PanelCommands.h"

#include <memory>

#include "app/ConsoleReports.h"
#include "panel/AppSettings.h"
#include "panel/qt/KAVUSDlg.h"
#include "pictures/qt/TimelineDlg.h"
#include "ui/QtPrompts.h"
#include "viewer/qt/OpenProtocolViewer.h"

namespace kavus {

namespace {

// Where the timeline keeps its size: the store given, or the application's
// settings for as long as the window is open.
class SizeStore {
public:
    explicit SizeStore(SettingsStore* given)
        : own_(given == nullptr ? MakeTimelineSizeStore() : nullptr),
          store_(given != nullptr ? given : own_.get()) {}
    SettingsStore* get() const { return store_; }

private:
    std::unique_ptr<SettingsStore> own_;
    SettingsStore* store_;
};

// The day timeline of one protocol, from its viewer.
void OpenProtocolTimeline(QWidget* viewer, const UserEntry& entry, TimeValue day, SettingsStore* given) {
    UserEntryList one;
    one.entries.emplace_back(entry.protocolPath);
    one.entries.back().userName = entry.userName;
    const SizeStore sizes(given);
    CTimelineDlg timeline([one] { return one; }, sizes.get(), viewer, day);
    timeline.exec();
}

}  // namespace

void ConnectPanelCommands(CKAVUSDlg& panel, SettingsStore* timelineSizes) {
    panel.SetViewerOpener([&panel, timelineSizes](UserEntry& entry) {
        const UserEntry shown = entry;
        OpenProtocolViewer(&panel, entry, panel.PanelPrompts(),
                           [shown, timelineSizes](QWidget* viewer, TimeValue day) {
                               OpenProtocolTimeline(viewer, shown, day, timelineSizes);
                           });
    });
    panel.SetTimelineOpener([&panel, timelineSizes] {
        const SizeStore sizes(timelineSizes);
        CTimelineDlg timeline([&panel] { return panel.Entries(); }, sizes.get(), &panel);
        // Today's lanes and the line of the current time follow the panel.
        QObject::connect(&panel, &CKAVUSDlg::Refreshed, &timeline, &CTimelineDlg::OnPanelRefreshed);
        timeline.exec();
    });
    panel.SetReportRunner([&panel](int command) {
        // A report's windows belong to the panel; its outcome has been shown
        // to the user by then, so nothing is left to do with it here.
        QtPrompts windows(&panel);
        if (command == kCmdConsolidatedReport)
            (void)RunConsolidatedInConsole(panel.Entries().ProtocolPaths(), windows);
        if (command == kCmdUsageStatistics)
            (void)RunUsageStatisticsInConsole(panel.Entries().ProtocolPaths(), windows);
    });
}

}  // namespace kavus
