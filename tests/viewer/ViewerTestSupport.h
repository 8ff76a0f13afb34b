#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/ScriptedPrompts.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"
