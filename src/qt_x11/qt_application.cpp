#include "platform/application.h"

#include "fonts.h"
#include "qt_window_system.h"

#include "platform/app.h"
#include "platform/services.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <memory>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::platform {

namespace {
// The connection that checked the display. It lives as long as the process: it holds the
// display's claim below, and while Qt has no connection of its own yet it keeps the server
// from resetting itself (a server left without clients does, and turns new ones away for that
// moment, Qt's too).
Display* displayProbe = nullptr;

// One game per display: the first owns a selection of the display's. The server gives it up by
// itself when the owner's connection closes, so a copy that died, however it died, never keeps
// the next one from starting. The server is grabbed so that two starts at once cannot both
// find the selection free.
bool claimDisplay(Display* dpy)
{
    const Atom claim = XInternAtom(dpy, "_KUROVANE_RUNNING", False);
    const Window owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, 0);
    XGrabServer(dpy);
    const bool free = XGetSelectionOwner(dpy, claim) == 0;
    if (free)
        XSetSelectionOwner(dpy, claim, owner, CurrentTime);
    XUngrabServer(dpy);
    const bool ours = free && XGetSelectionOwner(dpy, claim) == owner;
    XSync(dpy, False);
    return ours;
}
} // namespace

namespace {
QtMessageHandler qtHandler = nullptr;

// Qt tells the world when the session has no runtime folder, and chooses one of its own; a
// game started from a plain shell would greet its player with that line.
void quieterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (qtHandler) {
        qtHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Before the application object: the windowing platform (X11, also in a Wayland session
// through XWayland, whatever the session asks of Qt programs; only the tests' offscreen
// platform is kept), the X display checked and claimed for this one copy of the game. May end
// the process.
void prepareEnvironment(int argc, char* argv[])
{
    qtHandler = qInstallMessageHandler(quieterMessages);
    answerCommandLine(argc, argv);
    // The game needs X11 positioning, stacking and window shapes; on a Wayland session that
    // means XWayland, whatever the session asks of Qt programs. Only the tests' platform
    // without a screen is left alone.
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt's windows here are small (the panel, the boxes, the menu): drawn through shared
    // memory, every repaint of the panel's countdown would wake Qt's event thread for the
    // server's completion event.
    qputenv("QT_XCB_NO_MITSHM", "1");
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
        if (!claimDisplay(probe)) {
            std::fprintf(stderr, "kurovane: the game is already running on display \"%s\".\n",
                         DisplayString(probe));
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

// After it: the window system, title, font substitutes, the profile file chosen once.
void prepareApplication()
{
    installWindowSystem(&qtWindowSystem());
    QApplication::setApplicationName(QStringLiteral("kurovane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(
        QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/kurovane/icon.xpm")))));
    installFontSubstitutes();
    settleProfile();
}

} // namespace

struct Application::Impl {
    // Qt keeps a reference to the count: it must outlive the application object.
    int argc = 1;
    std::unique_ptr<QApplication> app;
};

Application::Application(int argc, char* argv[]) : impl_(std::make_unique<Impl>())
{
    prepareEnvironment(argc, argv);
    // Qt sees the program's name alone (answerCommandLine).
    impl_->app = std::make_unique<QApplication>(impl_->argc, argv);
    prepareApplication();
}

Application::~Application() = default;

int Application::exec()
{
    return QApplication::exec();
}

} // namespace kv::platform
