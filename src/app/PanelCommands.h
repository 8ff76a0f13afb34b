#pragma once

namespace kavus {

class CKAVUSDlg;
class SettingsStore;

// Gives the panel its ways into the protocol viewer and the two reports,
// which the panel itself does not know.
// The day timeline keeps its size in timelineSizes, or in the application's
// settings when it is null.
void ConnectPanelCommands(CKAVUSDlg& panel, SettingsStore* timelineSizes = nullptr);

}  // namespace kavus
