#include "screen.h"

#include "numbers.h"
#include "window_system.h"

#include <algorithm>
#include <optional>

namespace kv::platform {

namespace {
std::optional<ScreenMetrics> g_override;
constexpr double kLeastDpi = 96.0;
} // namespace

double twipsPerPixelForDpi(double logicalDpi)
{
    if (!(logicalDpi > 0))
        return 15.0;
    // A screen scaled up to a whole number of device pixels a pixel reports fewer than 96 dpi
    // (72 for 150 % drawn at 2). The pictures are drawn in logical pixels, so a factor above 15
    // would make every window sized in twips smaller than the picture it holds.
    const int factor = roundHalfEven(1440.0 / std::max(logicalDpi, kLeastDpi));
    return factor < 1 ? 1.0 : static_cast<double>(factor);
}

ScreenMetrics screenMetrics()
{
    if (g_override)
        return *g_override;
    return windowSystem().readScreen();
}

void setScreenOverride(const ScreenMetrics* metrics)
{
    if (metrics)
        g_override = *metrics;
    else
        g_override.reset();
}

double screenWidthTwips()
{
    const ScreenMetrics m = screenMetrics();
    return m.size.width * m.twipsPerPixelX;
}

double screenHeightTwips()
{
    const ScreenMetrics m = screenMetrics();
    return m.size.height * m.twipsPerPixelY;
}

int pixelsForPoints(double points)
{
    return roundHalfEven(points * 20.0 / screenMetrics().twipsPerPixelY);
}

} // namespace kv::platform
