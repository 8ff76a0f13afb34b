#pragma once

#include "common/LocalTimes.h"
#include "common/MapStore.h"
#include "common/ModalDriver.h"
#include "common/PanelFixture.h"
#include "common/ScriptedPrompts.h"
#include "common/ScriptedSettingsDialog.h"
#include "common/SettingsScope.h"
#include "panel/AppSettings.h"
#include "platform/LocalTime.h"
#include "platform/Prompts.h"
