/*
 * Turns an environment setting into a bounded count, samples a running game's memory together with
 * its X resources, and formats or searches text for reports, keeping no state between calls.
 */
#include "player/footprint.h"

#include <cstdlib>
#include <sstream>

namespace kv::e2e {

int envCount(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The whole value must be a number from 1 to 999999: "20x", "0" and "1000000" all give the
    // fallback. An overflowing number does too, as strtol clamps it, and the upper bound keeps the
    // cast within int.
    return end && *end == '\0' && n > 0 && n < 1'000'000 ? static_cast<int>(n) : fallback;
}

std::optional<Footprint> footprint(XClient& x, GameRun& game)
{
    const auto rss = game.rssKb();
    // Without a memory figure there is no footprint at all, and the X server is not asked.
    if (!rss)
        return std::nullopt;
    Footprint f;
    f.rssKb = *rss;
    f.x = x.clientResources(game.pid());
    return f;
}

std::string describe(const ClientResources& r)
{
    std::ostringstream s;
    s << r.clients << " connections";
    for (const auto& [type, count] : r.byType)
        s << ", " << type << " " << count;
    s << ", pixmap bytes " << r.pixmapBytes;
    return s.str();
}

bool crashReported(const std::string& stderrText)
{
    // Matching is case-sensitive, and one sign anywhere in the text is enough.
    for (const char* sign : {"Segmentation", "Aborted", "AddressSanitizer",
                             "runtime error:", "terminate called", "core dumped"})
        if (stderrText.find(sign) != std::string::npos)
            return true;
    return false;
}

} // namespace kv::e2e
