#include "screen.h"

#include "numbers.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace kv::platform {

namespace {
std::optional<ScreenMetrics> g_override;
}

double twipsPerPixelForDpi(double logicalDpi)
{
    if (!(logicalDpi > 0))
        return 15.0;
    const int factor = roundHalfEven(1440.0 / logicalDpi);
    return factor < 1 ? 1.0 : static_cast<double>(factor);
}

ScreenMetrics screenMetrics()
{
    if (g_override)
        return *g_override;
    ScreenMetrics m;
    QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return m;
    m.size = screen->geometry().size();
    m.availableHeight = screen->availableGeometry().height();
    m.twipsPerPixelX = twipsPerPixelForDpi(screen->logicalDotsPerInchX());
    m.twipsPerPixelY = twipsPerPixelForDpi(screen->logicalDotsPerInchY());
    return m;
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
    return m.size.width() * m.twipsPerPixelX;
}

double screenHeightTwips()
{
    const ScreenMetrics m = screenMetrics();
    return m.size.height() * m.twipsPerPixelY;
}

} // namespace kv::platform
