#include "game/program.h"
#include "platform/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    kv::platform::prepareEnvironment(argc, argv);
    // Every argument but -h, --help and --version is ignored, Qt's own (-platform, -display, ...)
    // too: they would put the game on another platform or display than the one checked above.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    kv::platform::prepareApplication();
    kv::game::Program program;
    program.start();
    return app.exec();
}
