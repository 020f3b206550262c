// Shows one of the game's boxes with the game's own code and ends once it is closed, so that a
// test can look at it at the X server without playing until it comes up:
//   kurovane_shell_window message TEXT   a message box
//   kurovane_shell_window about          the about box, as its menu item shows it
#include "platform/application.h"
#include "platform/services.h"
#include "shell/about_box.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    const bool message = argc == 3 && std::strcmp(argv[1], "message") == 0;
    const bool about = argc == 2 && std::strcmp(argv[1], "about") == 0;
    if (!message && !about) {
        std::fprintf(stderr, "usage: %s message TEXT | about\n", argv[0]);
        return 2;
    }
    // The box's own arguments are not the command line's to answer.
    int programArgc = 1;
    kv::platform::Application app(programArgc, argv);
    if (message) {
        kv::platform::services().messageBox(argv[2]);
    } else {
        kv::shell::AboutBox box;
        kv::platform::services().showModal(box);
    }
    return 0;
}
