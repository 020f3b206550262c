#include "startup.h"

#include "app.h"
#include "services.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::platform {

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
    // The game needs X11 positioning, stacking and window shapes.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb") {
        std::fprintf(stderr, "kurovane: no X display (DISPLAY is not set); it needs an X11 or "
                             "XWayland session.\n");
        std::exit(1);
    }
}

void prepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("kurovane"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/kurovane/icon.xpm")))));
    installFontSubstitutes();
    fixProfilePath(profilePath());
}

} // namespace kv::platform
