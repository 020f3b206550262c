// Processes of the harness: polling for something to happen, files and folders, and the one way
// the tests start a program (the X server, window managers, compositors, terminals, screen
// lockers, the game and its helpers).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::e2e {

using namespace std::chrono_literals;

// Evaluates predicate until it holds or timeout passes, every interval. Returns whether it held.
// A deadline for something to happen, not a measurement: timings belong in the benchmarks.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = 5ms);

// ---- Files and folders ----

// A whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Writes the whole file as bytes, replacing it, and makes its folder; throws when it cannot.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// A new folder of this process alone (0700) in the temporary folder, named prefix + 6 letters.
std::filesystem::path makeTempDir(const char* prefix);
// Makes a folder that only this user may enter (a runtime folder of a session, 0700).
void makePrivateDir(const std::filesystem::path& path);

// ---- Programs ----

// The folders programs are taken from, and the PATH every started program gets: fixed, never
// the caller's, so that the environment cannot swap a program the tests run or one that those
// programs start themselves.
inline constexpr const char* kSystemPath = "/usr/bin:/bin:/usr/local/bin:/usr/sbin:/sbin";

// A program from those folders; throws naming the Debian package to install when it is missing.
std::filesystem::path systemProgram(const char* name, const char* package);
std::optional<std::filesystem::path> findSystemProgram(const char* name);

// The sanitizer options of the test run (ASAN_OPTIONS, ...) as NAME=value: a sanitizer build
// of a program started by a test must obey them too (leak checks off), or it would end every
// run with a report and a failing exit code.
std::vector<std::string> sanitizerEnvironment();

struct ExitStatus {
    bool exited = false; // ended by exit(); otherwise by a signal
    int code = 0;        // exit code when exited
    int signal = 0;      // signal number otherwise
    bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);
ExitStatus exitStatusOf(int waitStatus); // from what waitpid() reports
// Whether a child of this process, started as pid, runs on; once it has ended it is reaped and
// status holds how (and then it is not asked again). False before a start (pid <= 0).
bool childRunsOn(pid_t pid, std::optional<ExitStatus>& status);

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

struct ProgramLaunch {
    std::filesystem::path path;
    std::vector<std::string> argv; // argv[0] included
    std::vector<std::string> env;  // exactly this environment, nothing inherited
    std::filesystem::path cwd;
    std::filesystem::path log; // stdout and stderr (none: /dev/null)
    std::filesystem::path err; // stderr apart from the log, when given
    int outFd = -1;            // stdout to this descriptor (a pipe, say) instead of the log
    int passFd = -1;           // given to the program as descriptor 3
    bool ownGroup = false;     // it leads a process group of its own (stopProgramGroup)
    std::optional<Account> as; // run as this account (the test process must be root)
    bool holdStdin = false;    // stdin is a pipe whose writing end the caller keeps
};

struct Started {
    pid_t pid = -1;
    int stdinFd = -1; // the writing end of its stdin with holdStdin (closing it ends many)
};

// Starts it (stdin from /dev/null unless holdStdin). It is killed when the thread that started
// it ends, so that a crashed test leaves nothing behind, and it inherits no descriptor of the
// test process but the ones asked for. Throws when it cannot be started.
Started launchProgram(const ProgramLaunch& launch);
pid_t startProgram(const ProgramLaunch& launch); // launchProgram(launch).pid
// Whether it has ended (reaps it then); true for a pid that is no child of ours.
bool programEnded(pid_t pid);
// SIGTERM, then SIGKILL after the grace time; reaped. Nothing for pid <= 0.
void stopProgram(pid_t pid, std::chrono::milliseconds grace = 3s);
// The same for a process group led by pid (ownGroup), and then for whatever its members started
// that outlived it; once this returns, none of them runs. pid becomes -1.
void stopProgramGroup(pid_t& pid, std::chrono::milliseconds grace = 3s);
// The members of a process group that still run (zombies do not count), one "pid (name)" line
// each; empty when none.
std::string processGroupMembers(pid_t group);

// ---- Processes as /proc shows them ----

// What /proc/PID/stat says of a process: its command name (the first 15 letters of its file's
// name, or what it named itself), its state letter ('T' stopped, 'Z' a zombie, ...), its parent
// and group, and the CPU time it has used in clock ticks.
struct ProcessStat {
    std::string comm;
    char state = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    long long utime = 0;
    long long stime = 0;
};
// nullopt once the process has gone (or before pid 1).
std::optional<ProcessStat> processStat(pid_t pid);
// Every process that runs now, zombies too.
std::vector<pid_t> runningProcesses();
// A variable of the environment the process started with; nullopt when it has none, or the
// process has gone or is not ours to read.
std::optional<std::string> processEnvironment(pid_t pid, std::string_view name);

// A started program (stdin from /dev/null, in the group of the caller's); killed and reaped on
// destruction unless it has ended. Programs that need more are started with launchProgram.
class Program {
public:
    explicit Program(const ProgramLaunch& launch);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running(); // reaps it once it has ended
    void kill(int signal);
    // The exit status once it has ended within the timeout.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
    std::optional<ExitStatus> exitStatus() const { return status_; }

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

} // namespace kv::e2e
