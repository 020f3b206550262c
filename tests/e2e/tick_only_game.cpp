// The game with its input devices set up as usual but never notifying: the play field is then
// redrawn by the frame tick alone. It serves as the baseline the raw-input test and the
// cursor-latency benchmark compare the real game with; it is never installed.
#include "game/program.h"
#include "platform/dinput.h"
#include "platform/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    kv::platform::prepareEnvironment(argc, argv);
    // As in the game: arguments other than --help and --version are not Qt's to read.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    kv::platform::prepareApplication();
    // The devices are created and acquired as in the game, so nothing else differs and no
    // message box shows; only their notifications are never delivered.
    kv::platform::dinput::setDirectX8Factory(
        [] { return kv::platform::dinput::makeSystemDirectX8({.notifications = false}); });
    kv::game::Program program;
    program.start();
    return app.exec();
}
