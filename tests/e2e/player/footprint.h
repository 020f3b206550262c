// What the long runs read of the game's process: its footprint (resident memory, X resources),
// signs of a crash, and the sizes they take from the environment.
#pragma once

#include "xharness.h"

#include <optional>
#include <string>

namespace kv::e2e {

// A positive count from the environment (KUROVANE_SOAK_SEALS, ...), else fallback.
int envCount(const char* name, int fallback);

struct Footprint {
    long rssKb = 0;
    ClientResources x;
};
// The game's resident memory and the X resources of all its connections.
std::optional<Footprint> footprint(XClient& x, GameRun& game);
// "WINDOW 12, PIXMAP 30, ..." for reports.
std::string describe(const ClientResources& r);
// Signs of a crash in the game's error output.
bool crashReported(const std::string& stderrText);

} // namespace kv::e2e
