#pragma once

// The panel's two report commands, with the console's windows.

class QWidget;

namespace kavus {

class UserEntryList;

void RunUsageStatisticsFromPanel(QWidget* panel, const UserEntryList& entries);
void RunConsolidatedFromPanel(QWidget* panel, const UserEntryList& entries);

}  // namespace kavus
