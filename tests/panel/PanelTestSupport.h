#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/SettingsScope.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "panel/AppSettings.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus::test {

// The one settings block for a test (see SettingsScope), with this silence
// timeout.
class SilenceGuard {
public:
    explicit SilenceGuard(std::int32_t minutes) { CurrentSettings().NoStatusTimeout = minutes; }

private:
    SettingsScope scope_;
};

}  // namespace kavus::test
