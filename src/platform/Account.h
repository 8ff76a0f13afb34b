#pragma once

#include <string>

namespace kavus {

// The name of the account the program runs under, as the system spells it;
// "?" when the system does not say.
std::string AccountName();

}  // namespace kavus
