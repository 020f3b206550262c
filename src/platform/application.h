#pragma once
// The program's run on its window system: main() makes the application first thing, starts
// the game and runs the event loop. The window system's wing defines it.

#include <memory>

namespace kv::platform {

class Application {
public:
    // Answers --help and --version (answerCommandLine), then settles the window system and
    // installs it (window_system.h); on X11 the display is checked and claimed for this one
    // copy of the game. Where the game cannot run it says why in one line and ends the
    // process.
    Application(int argc, char* argv[]);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop until the program ends; returns the exit status.
    int exec();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The answers that need no window system: --version and --help print theirs and end the
// process. Every other argument is ignored, a toolkit's own too: they would put the game on
// another display than the one the window system checks.
void answerCommandLine(int argc, char* argv[]);

} // namespace kv::platform
