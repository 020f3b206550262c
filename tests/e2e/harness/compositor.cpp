#include "harness/compositor.h"
#include "harness/desktop_session.h"
#include "harness/process_detail.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef KUROVANE_E2E_VIRTUAL_POINTER
#define KUROVANE_E2E_VIRTUAL_POINTER ""
#endif
#ifndef KUROVANE_E2E_NATIVE_WINDOW
#define KUROVANE_E2E_NATIVE_WINDOW ""
#endif
#ifndef KUROVANE_E2E_KWIN_SCREENSHOT
#define KUROVANE_E2E_KWIN_SCREENSHOT ""
#endif
#ifndef KUROVANE_E2E_KWIN_FAKE_INPUT
#define KUROVANE_E2E_KWIN_FAKE_INPUT ""
#endif

namespace fs = std::filesystem;

namespace kv::e2e {

namespace {

using detail::errnoText;

// Every process of a session leads a process group of its own, so that stopping it also stops
// what it started (Xwayland, swaybg, dbus-daemon).
ProgramLaunch groupLaunch()
{
    ProgramLaunch l;
    l.ownGroup = true;
    return l;
}

fs::path builtHelper(const char* path, const char* target)
{
    if (!*path || ::access(path, X_OK) != 0)
        throw std::runtime_error(std::string("helper not built: ") + target);
    return path;
}

std::string tail(const std::string& text, std::size_t max = 6000)
{
    return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

// Runs a short helper to its end and returns its output; throws when it fails or hangs.
std::string runToEnd(const ProgramLaunch& c, std::chrono::milliseconds timeout, const char* what)
{
    pid_t pid = startProgram(c);
    const std::optional<int> ended = detail::reapWithin(pid, timeout);
    if (!ended) {
        stopProgramGroup(pid, 1s);
        throw std::runtime_error(std::string(what) + " did not finish in time:\n" +
                                 tail(readFile(c.log)));
    }
    const int status = *ended;
    ::kill(-pid, SIGKILL); // anything it left in its group
    std::string text = readFile(c.log);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(what) + " failed (status " + std::to_string(status) +
                                 "):\n" + tail(text));
    return text;
}

// The fixed search path of kSystemPath: the compositors start Xwayland, swaybg and their
// commands through it, and the test's environment must not choose those programs.
std::vector<std::string> processEnv(const fs::path& home, const fs::path& runtime)
{
    std::vector<std::string> env = detail::baseEnvironment(home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return env;
}

std::string hexColour(Rgb c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", unsigned(c.hex()));
    return buf;
}

// "KEY=value" lines of a file; empty when it is not there (yet).
std::map<std::string, std::string> readAssignments(const fs::path& p)
{
    std::map<std::string, std::string> m;
    std::istringstream in(readFile(p));
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

// The name of the account the tests run as, for the X server's access list.
std::string ownUserName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw)
        throw std::runtime_error("the account running the tests has no name");
    std::string name = pw->pw_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' ||
                   ch == '.';
        }))
        throw std::runtime_error("unusual user name: " + name);
    return name;
}

// Pixels from a PNG file (weston-screenshooter writes them), through libpng's simple API.
Image readPng(const fs::path& p)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, p.c_str()))
        throw std::runtime_error("cannot read " + p.string() + ": " + img.message);
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
        png_image_free(&img);
        throw std::runtime_error("cannot decode " + p.string() + ": " + img.message);
    }
    Image out;
    out.width = int(img.width);
    out.height = int(img.height);
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = {buf[3 * i], buf[3 * i + 1], buf[3 * i + 2]};
    return out;
}

// A binary PPM (P6, maxval 255), as grim -t ppm and our KWin helper write them.
Image readPpm(const std::string& data, const std::string& what)
{
    std::size_t pos = 0;
    auto token = [&]() {
        for (;;) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos])))
                ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
                continue;
            }
            break;
        }
        const std::size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos])))
            ++pos;
        return data.substr(start, pos - start);
    };
    const std::string magic = token();
    const std::string w = token();
    const std::string h = token();
    const std::string max = token();
    Image out;
    try {
        out.width = std::stoi(w);
        out.height = std::stoi(h);
    } catch (const std::exception&) {
        throw std::runtime_error(what + ": not a PPM picture");
    }
    ++pos; // the single white space after maxval
    const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
    if (magic != "P6" || max != "255" || out.width <= 0 || out.height <= 0 ||
        data.size() < pos + 3 * n)
        throw std::runtime_error(what + ": not a complete 8-bit PPM picture");
    out.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.pixels[i] = {std::uint8_t(data[pos + 3 * i]), std::uint8_t(data[pos + 3 * i + 1]),
                         std::uint8_t(data[pos + 3 * i + 2])};
    return out;
}

} // namespace

// =============================================================================================

const char* compositorName(Compositor kind)
{
    switch (kind) {
    case Compositor::Weston:
        return "weston";
    case Compositor::Sway:
        return "sway";
    case Compositor::Mutter:
        return "mutter";
    case Compositor::KWin:
        return "kwin";
    }
    return "?";
}

std::optional<std::string> compositorUnavailable(Compositor kind)
{
    auto need = [](std::initializer_list<std::pair<const char*, const char*>> programs)
        -> std::optional<std::string> {
        for (const auto& [exe, package] : programs)
            if (!findSystemProgram(exe))
                return std::string(exe) + " is not installed (Debian package " + package + ")";
        return std::nullopt;
    };
    switch (kind) {
    case Compositor::Weston:
        return need(
            {{"weston", "weston"}, {"weston-screenshooter", "weston"}, {"Xwayland", "xwayland"}});
    case Compositor::Sway:
        if (::geteuid() == 0 && !::getpwnam("nobody"))
            return std::string("sway refuses to run as root and there is no account 'nobody'");
        return need({{"sway", "sway"},
                     {"swaymsg", "sway"},
                     {"swaybg", "swaybg"},
                     {"grim", "grim"},
                     {"xhost", "x11-xserver-utils"},
                     {"Xwayland", "xwayland"}});
    case Compositor::Mutter:
        return need(
            {{"mutter", "mutter"}, {"dbus-run-session", "dbus-daemon"}, {"Xwayland", "xwayland"}});
    case Compositor::KWin:
        return need({{"kwin_wayland", "kwin-wayland"},
                     {"dbus-run-session", "dbus-daemon"},
                     {"Xwayland", "xwayland"}});
    }
    return std::string("unknown compositor");
}

Rect boundingBoxOf(const Image& image, Rgb colour)
{
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) == colour) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

long countOtherThan(const Image& image, Rgb colour, const Rect& area)
{
    const Rect a = area.intersected({0, 0, image.width, image.height});
    long n = 0;
    for (int y = a.y; y < a.bottom(); ++y)
        for (int x = a.x; x < a.right(); ++x)
            if (!(image.at(x, y) == colour))
                ++n;
    return n;
}

// =============================================================================================
// WaylandSession

WaylandSession::WaylandSession(Compositor kind, WaylandOptions options)
    : kind_(kind), options_(std::move(options)), background_(options_.background)
{
    if (auto why = compositorUnavailable(kind_))
        throw std::runtime_error(std::string(name()) + ": " + *why);
    dir_ = makeTempDir("kurovane-wl-");
    logPath_ = dir_ / "compositor.log";
    try {
        switch (kind_) {
        case Compositor::Weston:
            startWeston();
            break;
        case Compositor::Sway:
            startSway();
            break;
        case Compositor::Mutter:
            startMutter();
            break;
        case Compositor::KWin:
            startKWin();
            break;
        }
        connectXwayland();
        waitForBackground();
    } catch (const std::exception& e) {
        const std::string log = logText();
        stop();
        throw std::runtime_error(std::string(name()) + ": " + e.what() + "\n--- log ---\n" +
                                 tail(log));
    }
}

WaylandSession::~WaylandSession()
{
    stop();
}

void WaylandSession::stop()
{
    keepAlive_.reset();
    if (pointerStdin_ >= 0)
        ::close(pointerStdin_);
    pointerStdin_ = -1;
    stopProgramGroup(pointerPid_, 2s);
    stopProgramGroup(pid_, 5s);
    std::error_code ec;
    if (!runtimeDir_.empty() && !runtimeDir_.string().starts_with(dir_.string()))
        fs::remove_all(runtimeDir_, ec);
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

std::vector<std::string> WaylandSession::baseEnvironment() const
{
    return processEnv(dir_, runtimeDir_);
}

std::string WaylandSession::logText() const
{
    return readFile(logPath_);
}

bool WaylandSession::running()
{
    if (pid_ <= 0)
        return false;
    if (programEnded(pid_)) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> WaylandSession::clientEnvironment() const
{
    std::vector<std::pair<std::string, std::string>> env{
        {"DISPLAY", xDisplay_}, {"WAYLAND_DISPLAY", waylandSocket_.string()}};
    if (!xAuthority_.empty())
        env.emplace_back("XAUTHORITY", xAuthority_.string());
    return env;
}

void WaylandSession::applyTo(GameProcess& game) const
{
    for (const auto& [k, v] : clientEnvironment())
        game.setEnv(k, v);
}

std::unique_ptr<XClient> WaylandSession::connectX() const
{
    // Xlib finds the cookie file only through the environment.
    if (!xAuthority_.empty())
        ::setenv("XAUTHORITY", xAuthority_.c_str(), 1);
    return std::make_unique<XClient>(xDisplay_);
}

std::string WaylandSession::runHelper(const fs::path& exe, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env, const char* what)
{
    ProgramLaunch c = groupLaunch();
    c.path = exe;
    c.argv = {exe.filename().string()};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env = env;
    c.cwd = dir_;
    c.log = dir_ / "helper.out";
    return runToEnd(c, 20s, what);
}

// --- weston ----------------------------------------------------------------------------------

void WaylandSession::startWeston()
{
    runtimeDir_ = dir_ / "runtime";
    makePrivateDir(runtimeDir_);
    // A plain desktop: one colour, no lock, and no panel unless asked for (its clock would
    // change the picture).
    writeFile(dir_ / "weston.ini",
              "[core]\nidle-time=0\n"
              "[shell]\nbackground-color=0xff" +
                  hexColour(options_.background) + "\nbackground-image=/nonexistent\n" +
                  (options_.westonPanel ? "" : "panel-position=none\n") + "locking=false\n");
    const std::string socket = "kurovane-weston";
    waylandSocket_ = runtimeDir_ / socket;
    ProgramLaunch c = groupLaunch();
    c.path = systemProgram("weston", "weston");
    c.argv = {"weston",
              "--config=" + (dir_ / "weston.ini").string(),
              "--backend=headless-backend.so",
              "--use-pixman",
              "--width=" + std::to_string(options_.width),
              "--height=" + std::to_string(options_.height),
              "--xwayland",
              "--socket=" + socket,
              "--debug", // weston-screenshooter needs it
              "--log=" + logPath_.string()};
    c.env = baseEnvironment();
    c.cwd = dir_;
    c.log = dir_ / "weston.out";
    pid_ = startProgram(c);
    // weston picks the first free X display itself and names it in its log; Xwayland starts
    // when the first X client connects.
    const std::regex listening("xserver listening on display (:[0-9]+)");
    const bool up = waitFor(
        [&] {
            std::smatch m;
            const std::string log = logText();
            if (std::regex_search(log, m, listening)) {
                xDisplay_ = m[1];
                return fs::exists(waylandSocket_);
            }
            return !running();
        },
        options_.startTimeout, 20ms);
    if (!up || !running() || xDisplay_.empty())
        throw std::runtime_error("weston did not start its Xwayland listener\n" + readFile(c.log));
}

// --- sway ------------------------------------------------------------------------------------

void WaylandSession::startSway()
{
    // sway will not run as root: then it runs as 'nobody', in a runtime folder of its own
    // (0700, owned by that account), and lets the tests' account into its Xwayland.
    std::optional<Account> as;
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("nobody");
        if (!pw)
            throw std::runtime_error("no account 'nobody' to run sway as");
        as = Account{pw->pw_uid, pw->pw_gid};
        runtimeDir_ = makeTempDir("kurovane-sway-run-");
        if (::chown(runtimeDir_.c_str(), as->uid, as->gid) != 0)
            throw std::runtime_error(errnoText("chown " + runtimeDir_.string()));
    } else {
        runtimeDir_ = dir_ / "runtime";
        makePrivateDir(runtimeDir_);
    }
    swaySocket_ = runtimeDir_ / "sway-ipc.sock";
    // Once Xwayland is up (sway runs the exec lines with DISPLAY set), the script lets our
    // account in and then names the display; the file appears whole (rename), so its presence
    // means "ready".
    const fs::path announce = runtimeDir_ / "announce.sh";
    writeFile(announce,
              "xhost \"+si:localuser:$1\" >\"$XDG_RUNTIME_DIR/xhost.log\" 2>&1 || exit 1\n"
              "printf 'DISPLAY=%s\\n' \"$DISPLAY\" >\"$XDG_RUNTIME_DIR/x.tmp\"\n"
              "mv \"$XDG_RUNTIME_DIR/x.tmp\" \"$XDG_RUNTIME_DIR/x-display\"\n");
    const fs::path config = runtimeDir_ / "config";
    writeFile(config, "xwayland enable\n"
                      "output HEADLESS-1 resolution " +
                          std::to_string(options_.width) + "x" + std::to_string(options_.height) +
                          " position 0 0 bg #" + hexColour(options_.background) +
                          " solid_color\n"
                          "default_border none\n"
                          "default_floating_border none\n"
                          "focus_follows_mouse no\n"
                          "exec /bin/sh " +
                          announce.string() + " " + ownUserName() + "\n");
    if (as)
        for (const fs::path& p : {announce, config})
            if (::chown(p.c_str(), as->uid, as->gid) != 0)
                throw std::runtime_error(errnoText("chown " + p.string()));

    ProgramLaunch c = groupLaunch();
    c.path = systemProgram("sway", "sway");
    c.argv = {"sway", "-c", config.string()};
    c.env = processEnv(runtimeDir_, runtimeDir_);
    c.env.insert(c.env.end(), {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                               "WLR_LIBINPUT_NO_DEVICES=1", "SWAYSOCK=" + swaySocket_.string()});
    c.cwd = runtimeDir_;
    c.log = logPath_;
    c.as = as;
    pid_ = startProgram(c);

    const fs::path ready = runtimeDir_ / "x-display";
    const bool up = waitFor(
        [&] {
            if (!running())
                return true;
            if (waylandSocket_.empty()) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(runtimeDir_, ec))
                    if (e.is_socket() && e.path().filename().string().starts_with("wayland-"))
                        waylandSocket_ = e.path();
            }
            return !waylandSocket_.empty() && fs::exists(swaySocket_) && fs::exists(ready);
        },
        options_.startTimeout, 20ms);
    if (!up || !running())
        throw std::runtime_error("sway did not come up with its Xwayland\n" +
                                 readFile(runtimeDir_ / "xhost.log"));
    xDisplay_ = readAssignments(ready)["DISPLAY"];
    if (xDisplay_.empty())
        throw std::runtime_error("sway's Xwayland display is unknown");

    // The headless seat has no pointer: give it one, so that swaymsg's cursor commands move
    // something and clients see buttons.
    startPointerHelper(builtHelper(KUROVANE_E2E_VIRTUAL_POINTER, "kurovane_e2e_virtual_pointer"),
                       "the virtual pointer");
    // sway draws the cursor into every frame (a software cursor: grim has it with or without
    // -c). Parked in the bottom-right corner, only its tip shows.
    movePointer(options_.width - 1, options_.height - 1);
}

// A Wayland client of ours that the session keeps until it stops (its standard input is the
// leash); it prints "ready" once the compositor has what it asked for.
void WaylandSession::startPointerHelper(const fs::path& exe, const char* what)
{
    ProgramLaunch p = groupLaunch();
    p.path = exe;
    p.argv = {exe.filename().string()};
    p.env = processEnv(dir_, runtimeDir_);
    p.env.push_back("WAYLAND_DISPLAY=" + waylandSocket_.string());
    p.cwd = dir_;
    p.log = pointerOut_ = dir_ / "pointer.out";
    p.holdStdin = true;
    const Started s = launchProgram(p);
    pointerPid_ = s.pid;
    pointerStdin_ = s.stdinFd;
    const bool ready = waitFor(
        [&] { return readFile(p.log).starts_with("ready") || programEnded(pointerPid_); }, 10s);
    if (!ready || !readFile(p.log).starts_with("ready")) {
        const std::string out = readFile(p.log);
        stopProgramGroup(pointerPid_, 1s);
        throw std::runtime_error(std::string(what) + " did not start: " + out);
    }
}

void WaylandSession::fakeInput(const std::string& command)
{
    const std::string line = command + "\n";
    if (::write(pointerStdin_, line.data(), line.size()) != ssize_t(line.size()))
        throw std::runtime_error(errnoText("the fake-input client"));
    const std::string ack = "ok " + std::to_string(++pointerCommands_) + "\n";
    if (!waitFor(
            [&] {
                return readFile(pointerOut_).find(ack) != std::string::npos ||
                       programEnded(pointerPid_);
            },
            10s) ||
        readFile(pointerOut_).find(ack) == std::string::npos)
        throw std::runtime_error("the fake-input client did not do '" + command +
                                 "': " + tail(readFile(pointerOut_)));
}

std::string WaylandSession::swayCommand(const std::string& command)
{
    if (kind_ != Compositor::Sway)
        throw std::logic_error("swayCommand needs sway");
    std::vector<std::string> env = baseEnvironment();
    env.push_back("SWAYSOCK=" + swaySocket_.string());
    return runHelper(systemProgram("swaymsg", "sway"), {command}, env, "swaymsg");
}

// One move or button of the compositor's pointer, in KWin's fake-input client's words or in
// sway's seat command's.
void WaylandSession::injectPointer(const std::string& kwin, const std::string& sway)
{
    if (!canInjectPointer())
        throw std::logic_error(std::string(name()) + " has no pointer input for tests");
    if (kind_ == Compositor::KWin)
        fakeInput(kwin);
    else
        swayCommand("seat - cursor " + sway);
}

void WaylandSession::movePointer(int x, int y)
{
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    injectPointer("move " + at, "set " + at);
    pointer_ = Point{std::clamp(x, 0, options_.width - 1), std::clamp(y, 0, options_.height - 1)};
}

Rect WaylandSession::cursorArea() const
{
    // KWin leaves the cursor out of its pictures unless asked; weston and mutter have none.
    if (kind_ != Compositor::Sway || !pointer_)
        return {};
    // The arrow of the default theme with its outline: a little left of and above its hot
    // spot, and up to 24 pixels right and down.
    return Rect{pointer_->x - 4, pointer_->y - 4, 32, 32}.intersected(
        {0, 0, options_.width, options_.height});
}

void WaylandSession::buttonDown(unsigned button)
{
    injectPointer("press " + std::to_string(button), "press button" + std::to_string(button));
}

void WaylandSession::buttonUp(unsigned button)
{
    injectPointer("release " + std::to_string(button), "release button" + std::to_string(button));
}

void WaylandSession::click(unsigned button)
{
    buttonDown(button);
    buttonUp(button);
}

// --- mutter and KWin -------------------------------------------------------------------------

namespace {

// Run by the compositor once its Xwayland is up, with the environment it gives its clients.
constexpr const char* kAnnounceScript =
    "{ printf 'DISPLAY=%s\\n' \"$DISPLAY\"\n"
    "  printf 'XAUTHORITY=%s\\n' \"${XAUTHORITY:-}\"\n"
    "  printf 'DBUS=%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; } >\"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n"
    // The compositor may end the session when its command ends; keep it until we stop it.
    "exec sleep infinity\n";

} // namespace

// mutter and kwin run the announcing script as their session's command once their Xwayland
// is up; it writes the display, its authority file and the session bus to `ready`.
void WaylandSession::readAnnouncement(const fs::path& ready, const char* who)
{
    const bool up =
        waitFor([&] { return fs::exists(ready) || !running(); }, options_.startTimeout, 20ms);
    if (!up || !running())
        throw std::runtime_error(std::string(who) + " did not start its command");
    auto v = readAssignments(ready);
    xDisplay_ = v["DISPLAY"];
    xAuthority_ = v["XAUTHORITY"];
    dbusAddress_ = v["DBUS"];
    if (xDisplay_.empty())
        throw std::runtime_error(std::string(who) + "'s Xwayland display is unknown");
}

void WaylandSession::startMutter()
{
    runtimeDir_ = dir_ / "runtime";
    makePrivateDir(runtimeDir_);
    writeFile(dir_ / "announce.sh", kAnnounceScript);
    const std::string socket = "kurovane-mutter";
    waylandSocket_ = runtimeDir_ / socket;
    const fs::path ready = dir_ / "ready";
    ProgramLaunch c = groupLaunch();
    c.path = systemProgram("dbus-run-session", "dbus-daemon");
    c.argv = {"dbus-run-session",
              "--",
              "mutter",
              "--headless",
              "--wayland",
              "--wayland-display=" + socket,
              "--virtual-monitor",
              std::to_string(options_.width) + "x" + std::to_string(options_.height),
              "--",
              "/bin/sh",
              (dir_ / "announce.sh").string(),
              ready.string()};
    c.env = baseEnvironment();
    c.env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    c.cwd = dir_;
    c.log = logPath_;
    pid_ = startProgram(c);
    readAnnouncement(ready, "mutter");
}

void WaylandSession::startKWin()
{
    runtimeDir_ = dir_ / "runtime";
    makePrivateDir(runtimeDir_);
    writeFile(dir_ / "announce.sh", kAnnounceScript);
    // Debian installs kwin_wayland with a file capability (cap_sys_resource); where that
    // capability is outside the bounding set (containers), exec fails with EPERM. A private
    // copy has no file capabilities and runs the same; kwin only wanted them for rlimits.
    const fs::path kwin = dir_ / "kwin_wayland";
    fs::copy_file(systemProgram("kwin_wayland", "kwin-wayland"), kwin);
    // kwin offers its screenshot service and its fake input only to programs whose desktop
    // entry asks for them: entries for our helpers, in a data folder of this session alone.
    const fs::path shooter =
        builtHelper(KUROVANE_E2E_KWIN_SCREENSHOT, "kurovane_e2e_kwin_screenshot");
    const fs::path fakeInput =
        builtHelper(KUROVANE_E2E_KWIN_FAKE_INPUT, "kurovane_e2e_kwin_fake_input");
    fs::create_directories(dir_ / "data" / "applications");
    auto entry = [&](const char* file, const char* name, const fs::path& exe, const char* key,
                     const char* interface) {
        writeFile(dir_ / "data" / "applications" / file,
                  std::string("[Desktop Entry]\nType=Application\nName=") + name +
                      "\nNoDisplay=true\nExec=" + fs::canonical(exe).string() + "\n" + key + "=" +
                      interface + "\n");
    };
    entry("kurovane-e2e-kwin-screenshot.desktop", "Kurovane test screenshots", shooter,
          "X-KDE-DBUS-Restricted-Interfaces", "org.kde.KWin.ScreenShot2");
    entry("kurovane-e2e-kwin-fake-input.desktop", "Kurovane test pointer", fakeInput,
          "X-KDE-Wayland-Interfaces", "org_kde_kwin_fake_input");
    const std::string socket = "kurovane-kwin";
    waylandSocket_ = runtimeDir_ / socket;
    const fs::path ready = dir_ / "ready";
    ProgramLaunch c = groupLaunch();
    c.path = systemProgram("dbus-run-session", "dbus-daemon");
    c.argv = {"dbus-run-session", "--", kwin.string(), "--virtual", "--xwayland", "--no-lockscreen",
              "--socket", socket, "--width", std::to_string(options_.width), "--height",
              std::to_string(options_.height),
              // One argument: kwin splits it into a command line itself.
              "/bin/sh " + (dir_ / "announce.sh").string() + " " + ready.string()};
    c.env = baseEnvironment();
    c.env.insert(c.env.end(), {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                               "XDG_DATA_HOME=" + (dir_ / "data").string(),
                               "XDG_CACHE_HOME=" + (dir_ / "cache").string()});
    c.cwd = dir_;
    c.log = logPath_;
    pid_ = startProgram(c);
    readAnnouncement(ready, "kwin");
    startPointerHelper(fakeInput, "the fake-input client");
}

// --- common ----------------------------------------------------------------------------------

void WaylandSession::connectXwayland()
{
    if (!xAuthority_.empty())
        ::setenv("XAUTHORITY", xAuthority_.c_str(), 1);
    // The first connection starts a lazy Xwayland; keeping it open keeps that server (and
    // everything on it) up between the tests' own connections.
    // An XClient, because a compositor that dies in a test takes Xwayland along, and Xlib would
    // then end the whole test program on a plain idle connection.
    std::string lastError;
    waitFor(
        [&] {
            try {
                keepAlive_ = std::make_unique<XClient>(xDisplay_);
            } catch (const XError& e) {
                lastError = e.what();
            }
            return keepAlive_ != nullptr || !running();
        },
        options_.startTimeout, 50ms);
    if (!keepAlive_)
        throw std::runtime_error("cannot connect to Xwayland: " + lastError);
    // Its window manager (the compositor's) is ready once the root names a check window that
    // names itself.
    const bool wm = waitFor([&] { return windowManagerRuns(*keepAlive_) || !running(); },
                            options_.startTimeout, 20ms);
    if (!wm || !running())
        throw std::runtime_error("the compositor's X window manager did not start");
}

void WaylandSession::waitForBackground()
{
    if (!canScreenshot())
        return;
    if (kind_ == Compositor::Mutter || kind_ == Compositor::KWin) {
        // They paint a desktop of their own choosing: whatever the first full picture shows.
        background_ = screenshot().at(options_.width / 2, options_.height / 2);
        return;
    }
    // The shell or swaybg paints the background a moment after the compositor starts; weston's
    // panel, when it shows, lies along the top.
    const int top = options_.westonPanel ? 64 : 0;
    const std::vector<Point> probes = {{0, top},
                                       {options_.width - 1, top},
                                       {0, options_.height - 1},
                                       {options_.width - 1, options_.height - 1},
                                       {options_.width / 2, options_.height / 2}};
    Image last;
    const bool painted = waitFor(
        [&] {
            last = screenshot();
            return last.width == options_.width && last.height == options_.height &&
                   std::all_of(probes.begin(), probes.end(), [&](Point p) {
                       return cursorArea().contains(p.x, p.y) ||
                              last.at(p.x, p.y) == options_.background;
                   });
        },
        options_.startTimeout, 50ms);
    if (!painted) {
        std::ostringstream os;
        os << "the desktop was not painted " << options_.background << " (picture " << last.width
           << "x" << last.height << ")";
        throw std::runtime_error(os.str());
    }
}

Image WaylandSession::screenshot(bool withCursor)
{
    std::vector<std::string> env = baseEnvironment();
    env.push_back("WAYLAND_DISPLAY=" + waylandSocket_.string());
    switch (kind_) {
    case Compositor::Weston: {
        // It writes wayland-screenshot-<time>.png into its working folder, and shows the frame
        // before the request: the second of two shots is the current screen.
        const fs::path shots = dir_ / "shots";
        std::error_code ec;
        fs::remove_all(shots, ec);
        fs::create_directory(shots);
        ProgramLaunch c = groupLaunch();
        c.path = systemProgram("weston-screenshooter", "weston");
        c.argv = {"weston-screenshooter"};
        c.env = env;
        c.cwd = shots;
        c.log = dir_ / "screenshooter.out";
        std::optional<fs::path> picture;
        for (int shot = 0; shot < 2; ++shot) {
            for (const auto& e : fs::directory_iterator(shots))
                fs::remove(e.path());
            runToEnd(c, 20s, "weston-screenshooter");
            for (const auto& e : fs::directory_iterator(shots))
                if (e.path().extension() == ".png")
                    picture = e.path();
        }
        if (!picture)
            throw std::runtime_error("weston-screenshooter wrote no picture");
        return readPng(*picture);
    }
    case Compositor::Sway: {
        std::vector<std::string> args = {"-t", "ppm"};
        if (withCursor)
            args.push_back("-c");
        args.push_back("-");
        return readPpm(runHelper(systemProgram("grim", "grim"), args, env, "grim"), "grim");
    }
    case Compositor::KWin: {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + dbusAddress_);
        std::vector<std::string> args = {"0", "0", std::to_string(options_.width),
                                         std::to_string(options_.height)};
        if (withCursor)
            args.push_back("--cursor");
        return readPpm(
            runHelper(builtHelper(KUROVANE_E2E_KWIN_SCREENSHOT, "kurovane_e2e_kwin_screenshot"),
                      args, env, "kwin screenshot"),
            "kwin screenshot");
    }
    case Compositor::Mutter:
        break;
    }
    throw std::logic_error(std::string(name()) + ": no screenshots (mutter's only way out is its "
                                                 "ScreenCast service over PipeWire)");
}

// =============================================================================================
// NativeWindow

NativeWindow::NativeWindow(WaylandSession& session, NativeWindowOptions options)
    : session_(session), options_(std::move(options))
{
    // It goes into a sway command between quotes.
    if (options_.appId.empty() ||
        !std::all_of(options_.appId.begin(), options_.appId.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' ||
                   ch == '.';
        }))
        throw std::invalid_argument("native window app id: letters, digits, '-', '_', '.'");
    static int serial = 0;
    outPath_ = session_.dir_ / ("native-" + std::to_string(++serial) + ".out");
    ProgramLaunch c = groupLaunch();
    c.path = builtHelper(KUROVANE_E2E_NATIVE_WINDOW, "kurovane_e2e_native_window");
    c.argv = {"kurovane_e2e_native_window",
              "--app-id",
              options_.appId,
              "--size",
              std::to_string(options_.width) + "x" + std::to_string(options_.height),
              "--colour",
              hexColour(options_.colour)};
    if (options_.fullscreen)
        c.argv.push_back("--fullscreen");
    c.env = processEnv(session_.dir_, session_.runtimeDir_);
    c.env.push_back("WAYLAND_DISPLAY=" + session_.waylandSocket_.string());
    c.cwd = session_.dir_;
    c.log = outPath_;
    c.holdStdin = true;
    const Started s = launchProgram(c);
    pid_ = s.pid;
    stdin_ = s.stdinFd;
    try {
        const bool ready = waitFor(
            [&] { return readFile(outPath_).find("ready") != std::string::npos || !running(); },
            15s);
        if (!ready || !running())
            throw std::runtime_error("the native window did not show: " + readFile(outPath_));
        if (options_.position && session_.kind() == Compositor::Sway)
            session_.swayCommand(
                "[app_id=\"" + options_.appId + "\"] floating enable, resize set " +
                std::to_string(options_.width) + " " + std::to_string(options_.height) +
                ", move position " + std::to_string(options_.position->x) + " " +
                std::to_string(options_.position->y));
        if (!session_.canScreenshot())
            return;
        // Shown means: the compositor's picture has it where it was asked to be, or (where the
        // compositor places windows itself) somewhere, whole.
        const WaylandOptions& o = session_.options();
        std::optional<Rect> want;
        if (options_.fullscreen)
            want = Rect{0, 0, o.width, o.height};
        else if (options_.position && session_.kind() == Compositor::Sway)
            want =
                Rect{options_.position->x, options_.position->y, options_.width, options_.height};
        const bool seen = waitFor(
            [&] {
                rect_ = boundingBoxOf(session_.screenshot(), options_.colour);
                if (want)
                    return rect_ == *want;
                return rect_.w == options_.width && rect_.h == options_.height;
            },
            15s, 50ms);
        if (!seen) {
            std::ostringstream os;
            os << "the native window was not seen where expected; its colour covers " << rect_;
            throw std::runtime_error(os.str());
        }
    } catch (...) {
        close();
        throw;
    }
}

NativeWindow::~NativeWindow()
{
    close();
}

bool NativeWindow::running()
{
    if (pid_ <= 0)
        return false;
    if (programEnded(pid_)) {
        pid_ = -1;
        return false;
    }
    return true;
}

void NativeWindow::close()
{
    if (stdin_ >= 0)
        ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0 && !waitFor([&] { return programEnded(pid_); }, 2s))
        stopProgramGroup(pid_, 1s);
    pid_ = -1;
}

} // namespace kv::e2e
