// Saves the best score over and over with the game's own code, so that a test can kill it in
// the middle of a save: kurovane_profile_writer FILE VALUE_A VALUE_B [COUNT]
// It stores HIScore=VALUE_A, then VALUE_B, then VALUE_A again and so on, COUNT saves (until it
// is killed when COUNT is 0 or missing). Before each save it writes 'b' to its standard output,
// after it 'e', so that the test can tell whether the kill came during a save.
#include "platform/app.h"
#include "toolkit/ini_values.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void mark(char c)
{
    // Unbuffered: whatever was written is out when the process is killed.
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, &c, 1);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s FILE VALUE_A VALUE_B [COUNT]\n", argv[0]);
        return 2;
    }
    kv::platform::fixProfilePath(argv[1]);
    const std::string values[2] = {argv[2], argv[3]};
    const long count = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;
    for (long i = 0; count <= 0 || i < count; ++i) {
        mark('b');
        kv::toolkit::WriteIniValue("DATA", "HIScore", values[i % 2]);
        mark('e');
    }
    return 0;
}
