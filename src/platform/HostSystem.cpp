#include "platform/HostSystem.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kavus {

bool RunsUnderWine() {
#ifdef _WIN32
    // Wine's own system library has this export, Windows' never had.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace kavus
