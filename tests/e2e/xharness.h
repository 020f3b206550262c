// End-to-end harness: a private X server, an X client that drives and inspects it, and the
// game process under test. The one include of the tests; its parts are in harness/, one file
// each. Xlib headers are kept out of it on purpose: their macros (None, Bool, Status, True,
// False, Success) collide with GoogleTest and Qt names in the tests.
#pragma once

#include "harness/game_process.h"    // the Linux game under test, and holding it still
#include "harness/game_run.h"        // a run of either build of the game
#include "harness/game_windows.h"    // the game's windows, found by title
#include "harness/processes.h"       // polling, files, helper programs
#include "harness/region.h"          // points, rectangles, regions, colours, pictures
#include "harness/window_managers.h" // the desktops the game runs under
#include "harness/wine_process.h"    // Windows programs under Wine
#include "harness/x_client.h"        // the X client of the tests
#include "harness/x_error_trap.h"    // X errors and their trap
#include "harness/xvfb_server.h"     // the private X server
