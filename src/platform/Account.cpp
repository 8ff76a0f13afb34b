#include "platform/Account.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace kavus {

std::string AccountName() {
#ifdef _WIN32
    char name[256];
    DWORD size = sizeof name;
    if (GetUserNameA(name, &size) && size > 1) return std::string(name, size - 1);
#else
    // The account itself, not a variable that anyone may set.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
#endif
    return "?";
}

}  // namespace kavus
