#pragma once

#include "panel/AppSettings.h"

namespace kavus::test {

// The one settings block and busy counter of the process, set for a test and
// put back afterwards.
class SettingsScope {
public:
    SettingsScope() : saved_(CurrentSettings()), savedBusy_(BusyCount()) {
        CurrentSettings() = AppSettings{};
        BusyCount() = 0;
    }
    ~SettingsScope() {
        CurrentSettings() = saved_;
        BusyCount() = savedBusy_;
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    AppSettings saved_;
    int savedBusy_;
};

}  // namespace kavus::test
