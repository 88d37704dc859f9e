// platform.h -- the services of our thin platform layer, all in one
// include. Each service has its own header; app/, loader/ and setup/
// reach the desktop only through these.
#pragma once
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/display.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/palette.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/surface.h"
#include "platform/window.h"
