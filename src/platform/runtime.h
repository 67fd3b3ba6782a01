#pragma once

// The runtime services the event handlers call. Each runs on the user-interface thread and
// returns before its caller goes on; a service that fails raises RuntimeError.

#include "platform/clock/clockbackend.h"
#include "platform/clock/clockservices.h"
#include "platform/clock/datetime.h"
#include "platform/error.h"
#include "platform/palette.h"
#include "platform/settingsstore.h"
#include "platform/text/textforms.h"
