#pragma once

namespace kavus {

class CKAVUSDlg;

// Gives the panel its ways into the protocol viewer and the two reports,
// which the panel itself does not know.
void ConnectPanelCommands(CKAVUSDlg& panel);

}  // namespace kavus
