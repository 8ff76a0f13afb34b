#pragma once

namespace kavus {

// True when the Windows program runs under Wine on another system, whose
// help viewer has no page engine of its own and shows compiled help blank;
// false on Windows itself and in the program built for the system at hand.
bool RunsUnderWine();

}  // namespace kavus
