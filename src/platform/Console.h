#pragma once

// The terminal a command-line program writes to.

namespace kavus {

// Makes the Windows console show UTF-8 output as text, which kavus-cli
// writes; elsewhere terminals take UTF-8 already and nothing is done.
void UseUtf8Console();

}  // namespace kavus
