#include "startup.h"

#include "app.h"
#include "services.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::platform {

namespace {
// The connection that checked the display, kept until Qt has its own: an X server that is left
// without clients resets itself, and for that moment it turns new connections away, Qt's too.
Display* displayProbe = nullptr;
} // namespace

void prepareEnvironment(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kurovane %s\n", KUROVANE_VERSION);
            std::exit(0);
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: kurovane\n"
                        "A desktop game: draw a five-pointed seal with six left clicks, fire it\n"
                        "with a seventh, and catch the monsters inside. Right click for the menu.\n"
                        "Options: --help, --version. Any other argument is ignored.\n");
            std::exit(0);
        }
    }
    // The game needs X11 positioning, stacking and window shapes; on a Wayland session that
    // means XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb")) {
        // Qt would abort with a long plugin report; one clear line is enough.
        const QByteArray display = qgetenv("DISPLAY");
        Display* probe = display.isEmpty() ? nullptr : XOpenDisplay(display.constData());
        if (!probe) {
            if (display.isEmpty())
                std::fprintf(stderr, "kurovane: no X display (DISPLAY is not set); the game needs "
                                     "an X11 or XWayland session.\n");
            else
                std::fprintf(stderr, "kurovane: cannot open the X display \"%s\".\n",
                             display.constData());
            std::exit(1);
        }
        displayProbe = probe;
    }
    // The sprites are pixel art and the play field is drawn in whole pixels: a screen scale
    // of 125 % would resample every picture, so the screen's scale is rounded to a whole
    // number (125 % draws at 1, 150 % and 200 % at 2), and the twips factor follows the
    // resolution Qt then reports (12 at 120 dpi).
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
}

void prepareApplication()
{
    if (displayProbe) {
        XCloseDisplay(displayProbe);
        displayProbe = nullptr;
    }
    QApplication::setApplicationName(QStringLiteral("kurovane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/kurovane/icon.xpm")))));
    installFontSubstitutes();
    settleProfile();
}

} // namespace kv::platform
