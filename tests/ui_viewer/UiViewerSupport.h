#pragma once

// The viewer tests' helpers and the modal-window driver, for the window tests.

#include "../viewer/ViewerTestSupport.h"
#include "common/ModalDriver.h"
