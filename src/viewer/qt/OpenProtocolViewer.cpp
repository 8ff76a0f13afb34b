#include "viewer/qt/OpenProtocolViewer.h"

namespace kavus {

// Placeholder until the viewer is wired in.
void OpenProtocolViewer(QWidget*, UserEntry&, Prompts&) {}

}  // namespace kavus
