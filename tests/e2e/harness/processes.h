// Processes of the harness: polling for something to happen, reading files, and the helper
// programs of a desktop session (window managers, terminals, screen lockers).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kv::e2e {

using namespace std::chrono_literals;

// Evaluates predicate until it holds or timeout passes, every interval. Returns whether it held.
// A deadline for something to happen, not a measurement: timings belong in the benchmarks.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = 5ms);

// A whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// A program from the fixed system folders (never $PATH, so the environment cannot swap it);
// throws naming the Debian package to install when it is missing.
std::filesystem::path systemProgram(const char* name, const char* package);

struct ProgramLaunch {
    std::filesystem::path path;
    std::vector<std::string> argv; // argv[0] included
    std::vector<std::string> env;  // exactly this environment, nothing inherited
    std::filesystem::path cwd;
    std::filesystem::path log; // stdout and stderr
};

// Starts it with stdin from /dev/null; it is killed when the thread that started it ends.
pid_t startProgram(const ProgramLaunch& launch);
// Whether it has ended (reaps it then); true for a pid that is no child of ours.
bool programEnded(pid_t pid);
// SIGTERM, then SIGKILL after the grace time; reaped. Nothing for pid <= 0.
void stopProgram(pid_t pid, std::chrono::milliseconds grace = 3s);

} // namespace kv::e2e
