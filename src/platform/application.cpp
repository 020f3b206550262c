/*
 * Answers the options that only print text, ending the process with status 0 at the first one
 * found.
 */
#include "application.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::platform {

void answerCommandLine(int argc, char* argv[])
{
    // Starts at 1 because argv[0] is the program's name. Order decides: "--help --version" prints
    // only the help, since exit does not return.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kurovane %s\n", KUROVANE_VERSION);
            std::exit(0);
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: kurovane [-h|--help] [--version]\n"
                        "A desktop game: draw a five-pointed seal with six left clicks, fire it\n"
                        "with a seventh, and catch the monsters inside. Right click for the menu.\n"
                        "  -h, --help  show this help and end\n"
                        "  --version   show the version and end\n"
                        "Any other argument is ignored. The manual page kurovane(6) says more.\n");
            std::exit(0);
        }
    }
}

} // namespace kv::platform
