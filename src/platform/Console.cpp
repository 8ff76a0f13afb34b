/*
 * Switches only the console's output code page; input keeps its own.
 */
#include "platform/Console.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavus {

void UseUtf8Console() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace kavus
