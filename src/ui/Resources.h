#pragma once

namespace kavus {

// Registers the icons and pictures compiled into the UI library; the
// executable and the UI tests call it once before the first window.
void InitResources();

}  // namespace kavus
