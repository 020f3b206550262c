#include "game/Program.h"
#include "platform/startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    kv::platform::prepareEnvironment(argc, argv);
    QApplication app(argc, argv);
    kv::platform::prepareApplication();
    kv::game::Program program;
    program.start();
    return app.exec();
}
