/*
 * Loads the play field, then runs the event loop.
 */
#include "game/program.h"
#include "platform/application.h"

int main(int argc, char* argv[])
{
    // Declared first, so it outlives the program's windows.
    kv::platform::Application app(argc, argv);
    kv::game::Program program;
    program.start();
    return app.exec();
}
