// The game with its input devices set up as usual but never notifying: the play field is then
// redrawn by the frame tick alone. It serves as the baseline the raw-input test and the
// cursor-latency benchmark compare the real game with; it is never installed.
#include "game/program.h"
#include "platform/application.h"
#include "qt_x11/xi2_input.h"

int main(int argc, char* argv[])
{
    kv::platform::Application app(argc, argv);
    // The devices are created and acquired as in the game, so nothing else differs and no
    // message box shows; only their notifications are never delivered.
    kv::platform::dinput::setDirectX8Factory(
        [] { return kv::platform::dinput::makeSystemDirectX8({.notifications = false}); });
    kv::game::Program program;
    program.start();
    return app.exec();
}
