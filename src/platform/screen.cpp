#include "screen.h"

#include "numbers.h"

#include <QGuiApplication>
#include <QScreen>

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
    // Qt reports fewer than 96 dpi when it rounds a scale up (72 for 150 % drawn at 2). The
    // pictures are drawn in logical pixels, so a factor above 15 would make every window sized
    // in twips smaller than the picture it holds.
    const int factor = roundHalfEven(1440.0 / std::max(logicalDpi, kLeastDpi));
    return factor < 1 ? 1.0 : static_cast<double>(factor);
}

namespace {

ScreenMetrics readScreen()
{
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

// The metrics are asked for many times a frame. They are read again whenever Qt reports a
// change of the primary screen, its size or its resolution, so a reader always gets what the
// screen is now.
struct ScreenWatch {
    std::optional<ScreenMetrics> current;
    QScreen* watched = nullptr;
    QGuiApplication* app = nullptr;

    void watch(QScreen* screen)
    {
        if (app != qGuiApp) {
            // Another primary screen makes the metrics be read again, from that one.
            app = qGuiApp;
            QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp,
                             [this] { current.reset(); });
        }
        if (screen == watched)
            return;
        watched = screen;
        auto reset = [this] { current.reset(); };
        QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, reset);
        QObject::connect(screen, &QScreen::availableGeometryChanged, qGuiApp, reset);
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qGuiApp, reset);
        QObject::connect(screen, &QObject::destroyed, qGuiApp, [this] {
            current.reset();
            watched = nullptr;
        });
    }
};

} // namespace

ScreenMetrics screenMetrics()
{
    if (g_override)
        return *g_override;
    static ScreenWatch watch;
    // Until something is reported the metrics read are those of the primary screen now,
    // without asking the application which screen that is (a lookup that cost more than the
    // rest of a conversion from twips).
    if (watch.current && watch.watched && qGuiApp && watch.app == qGuiApp)
        return *watch.current;
    QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return readScreen();
    if (screen != watch.watched) {
        watch.current.reset();
        watch.watch(screen);
    }
    if (!watch.current)
        watch.current = readScreen();
    return *watch.current;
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
