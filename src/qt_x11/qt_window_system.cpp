#include "qt_window_system.h"

#include "desktop_services.h"
#include "form_window.h"
#include "platform/captions.h"
#include "platform/controls.h"
#include "platform/screen.h"
#include "qt_captions.h"
#include "qt_convert.h"
#include "qt_timer.h"
#include "ui_lock.h"
#include "xi2_input.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>
#include <QScreen>

#include <optional>

namespace kv::platform {

namespace {

ScreenMetrics readPrimaryScreen()
{
    ScreenMetrics m;
    QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return m;
    m.size = fromQt(screen->geometry().size());
    m.availableHeight = screen->availableGeometry().height();
    // Qt reports fewer than 96 dpi when it rounds a scale up (72 for 150 % drawn at 2).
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

    ScreenMetrics read()
    {
        // Until something is reported the metrics read are those of the primary screen now,
        // without asking the application which screen that is (a lookup that cost more than
        // the rest of a conversion from twips).
        if (current && watched && qGuiApp && app == qGuiApp)
            return *current;
        QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        if (!screen)
            return readPrimaryScreen();
        if (screen != watched) {
            current.reset();
            watch(screen);
        }
        if (!current)
            current = readPrimaryScreen();
        return *current;
    }
};

class QtWindowSystem final : public WindowSystem {
public:
    std::unique_ptr<NativeWindow> createWindow(Form& form) override
    {
        return std::make_unique<FormWindow>(form);
    }
    std::unique_ptr<TimerEngine> createTimer(Timer& timer) override
    {
        return std::make_unique<QtTimerEngine>(timer);
    }
    Services& services() override { return desktop_; }
    bool onUiThread() override { return isQtUiThread(); }
    void runOnUiThread(std::function<void()> fn) override { runOnQtUiThread(std::move(fn)); }
    void postToUiThread(std::function<void()> fn) override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
    ScreenMetrics readScreen() override { return screen_.read(); }
    int captionPixelSize(const ControlFont& font) override { return captionPixelSizeWithQt(font); }
    std::optional<int> captionDrop(const ControlFont& font,
                                   std::initializer_list<CaptionBox> boxes) override
    {
        return captionDropWithQt(font, boxes);
    }
    Colour systemColour(SystemColour which) override
    {
        const QPalette palette = QGuiApplication::palette();
        switch (which) {
        case SystemColour::WindowText:
            return fromQt(palette.color(QPalette::Active, QPalette::WindowText));
        case SystemColour::CaptionText:
            return fromQt(palette.color(QPalette::Active, QPalette::HighlightedText));
        }
        return kBlack;
    }
    std::shared_ptr<dinput::DirectX8> makeDirectX8(const dinput::Options& options) override
    {
        return dinput::makeSystemDirectX8(options);
    }

private:
    DesktopServices desktop_;
    ScreenWatch screen_;
};

} // namespace

WindowSystem& qtWindowSystem()
{
    static QtWindowSystem system;
    return system;
}

} // namespace kv::platform
