/*
 * Prints a notice on standard error and returns 2.
 */
#include <cstdio>

#include "cli/Commands.h"

namespace kavus::cli {

int RunConsolidated(int, char**) {
    std::fputs("kavus-cli: this command is not built yet\n", stderr);
    return 2;
}

}  // namespace kavus::cli
