#include "ui/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE has to stand outside any namespace.
static void InitKavusResources() { Q_INIT_RESOURCE(kavus); }

namespace kavus {

void InitResources() { InitKavusResources(); }

}  // namespace kavus
