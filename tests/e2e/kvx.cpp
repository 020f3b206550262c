// kvx: the end-to-end harness as a command, for scripts and benchmarks. Talks to $DISPLAY.
// Exit codes: 0 done, 1 failed or timed out, 2 bad usage.
#include "xharness.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kv::e2e;

namespace {

// Goes to stdout when help is asked for or no command is given, and to stderr after the message of
// a usage error.
const char* kUsage =
    "usage: kvx COMMAND [ARGS]   (the X display is taken from $DISPLAY)\n"
    "  move X Y                 move the pointer (XTest motion)\n"
    "  click [BUTTON]           press and release a button (default 1)\n"
    "  down BUTTON | up BUTTON  press or release a button\n"
    "  key KEYSYM               press and release a key, e.g. Return, Escape, Down\n"
    "  pointer                  print the pointer position\n"
    "  windows                  list the root's children, bottom to top\n"
    "  shape WINDOW             print a window's bounding shape (id or title)\n"
    "  pixel X Y [WINDOW]       print the colour at a point of the screen or of a window\n"
    "  at X Y                   print the window that takes input at a point\n"
    "  wait-window NAME MS      wait until a mapped window of that title exists, print its id\n"
    "  resources PID|WINDOW     print the X resources of a process or of a window's client\n";

// Deliberately not a std::exception: main catches it apart from the others and answers with the
// usage text and exit code 2, while an XError ends in exit code 1.
struct UsageError {
    std::string message;
};

// Reads decimal, or hex after 0x or 0X: "0x1f" gives 31, and "010" gives 10, as a leading zero
// does not mean octal. A minus sign is accepted, a plus sign is not. The whole string has to be
// used up, so "12ab", a bare "0x" and a value too large for long all raise UsageError; what names
// the argument in that message.
long parseNumber(const std::string& s, const char* what)
{
    long value = 0;
    int base = 10;
    std::string_view digits = s;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        throw UsageError{std::string("not a number for ") + what + ": '" + s + "'"};
    return value;
}

// Pads to eight digits, so 0x1e00007 prints as 0x01e00007. The 0x prefix lets the output be passed
// back as a WINDOW argument, including to "resources", which tells windows from processes by it.
std::string hexId(WindowId id)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << id;
    return s.str();
}

// A number is a window id; anything else is a title, the top-most mapped window of that title
// preferred over unmapped ones.
WindowId resolveWindow(XClient& x, const std::string& arg)
{
    // The first character decides, so a title that starts with a digit cannot be looked up: "2048"
    // is taken as an id, and "2 players" raises UsageError.
    if (!arg.empty() && arg[0] >= '0' && arg[0] <= '9')
        return WindowId(parseNumber(arg, "WINDOW"));
    std::vector<WindowInfo> found =
        x.findWindows([&](const WindowInfo& w) { return w.wmName == arg || w.netWmName == arg; });
    if (found.empty())
        throw XError("no window titled '" + arg + "'");
    // Searching from the back makes the last mapped match win; if none is mapped, the last match
    // of all is returned below.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (it->mapped)
            return it->id;
    return found.back().id;
}

// The bounds count the command name as well: need(args, 3, 3) means two arguments after it. Each
// branch of run calls this before it touches args[1] or beyond, which is what keeps those accesses
// in range.
void need(const std::vector<std::string>& args, std::size_t min, std::size_t max)
{
    if (args.size() < min || args.size() > max)
        throw UsageError{"wrong number of arguments for " + args[0]};
}

// Expects at least the command name in args, which main ensures. Returns the exit code: 0, or 1
// when wait-window times out. Other failures leave as exceptions for main to turn into a message
// and a code.
int run(const std::vector<std::string>& args)
{
    const std::string& cmd = args[0];
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. This comes before the command is looked at, so even an
    // unknown command reports the missing display first.
    if (!display || !*display)
        throw UsageError{"DISPLAY is not set"};
    XClient x(display);

    if (cmd == "move") {
        need(args, 3, 3);
        x.movePointer(int(parseNumber(args[1], "X")), int(parseNumber(args[2], "Y")));
    } else if (cmd == "click") {
        need(args, 1, 2);
        x.click(args.size() > 1 ? unsigned(parseNumber(args[1], "BUTTON")) : 1U);
    } else if (cmd == "down" || cmd == "up") {
        need(args, 2, 2);
        const auto button = unsigned(parseNumber(args[1], "BUTTON"));
        cmd == "down" ? x.buttonDown(button) : x.buttonUp(button);
    } else if (cmd == "key") {
        need(args, 2, 2);
        // Keysym names are case-sensitive and go without the XK_ prefix of the header: "Return" is
        // found, "XK_Return" gives NoSymbol.
        const KeySym sym = XStringToKeysym(args[1].c_str());
        if (sym == NoSymbol)
            throw UsageError{"unknown keysym '" + args[1] + "'"};
        x.pressKey(sym);
    } else if (cmd == "pointer") {
        need(args, 1, 1);
        const Point p = x.pointer();
        std::cout << p.x << " " << p.y << "\n";
    } else if (cmd == "windows") {
        need(args, 1, 1);
        for (const WindowInfo& w : x.topLevelWindows()) {
            std::cout << hexId(w.id);
            // A line without frame= means that the frame and the window have the same id.
            if (w.frame != w.id)
                std::cout << " frame=" << hexId(w.frame);
            std::cout << " " << (w.mapped ? "mapped" : "unmapped")
                      << (w.overrideRedirect ? " override-redirect" : "") << " " << w.geometry;
            if (w.pid)
                std::cout << " pid=" << *w.pid;
            if (!w.resName.empty() || !w.resClass.empty())
                std::cout << " class=" << w.resName << "/" << w.resClass;
            std::cout << " name=\"" << w.name() << "\"\n";
        }
    } else if (cmd == "shape") {
        need(args, 2, 2);
        const WindowShape s = x.shapeRectangles(resolveWindow(x, args[1]));
        std::cout << (s.shaped ? (s.nothingShows() ? "shaped, empty" : "shaped") : "unshaped")
                  << " extent=" << s.extent << " rects=" << s.rects.size() << "\n";
        // Exactly as many plain lines follow as rects= announced. The server's own list is added
        // only where it differs, with "# " in front, so that a script can skip those lines.
        for (const Rect& r : s.rects)
            std::cout << r << "\n";
        if (s.shaped && s.serverRects != s.rects) {
            std::cout << "# as stored by the server:\n";
            for (const Rect& r : s.serverRects)
                std::cout << "# " << r << "\n";
        }
    } else if (cmd == "pixel") {
        need(args, 3, 4);
        const int px = int(parseNumber(args[1], "X"));
        const int py = int(parseNumber(args[2], "Y"));
        // With a fourth word the point is looked up in that window instead of on the screen. Both
        // coordinates are parsed before the window is resolved, so a bad number is reported ahead
        // of an unknown title.
        std::cout << (args.size() == 4 ? x.pixel(resolveWindow(x, args[3]), px, py)
                                       : x.pixel(px, py))
                  << "\n";
    } else if (cmd == "at") {
        need(args, 3, 3);
        const Hit h = x.windowAt(int(parseNumber(args[1], "X")), int(parseNumber(args[2], "Y")));
        if (h.desktop())
            std::cout << "root\n";
        else
            std::cout << hexId(h.client) << " top-level=" << hexId(h.topLevel)
                      << " deepest=" << hexId(h.deepest) << "\n";
    } else if (cmd == "wait-window") {
        need(args, 3, 3);
        const auto timeout = std::chrono::milliseconds(parseNumber(args[2], "TIMEOUT_MS"));
        std::optional<WindowInfo> found;
        // The result of the wait is not needed, as found tells whether it succeeded. The loop has
        // no break, so among several mapped windows of that title the last one listed is kept.
        x.waitFor(
            [&] {
                for (const WindowInfo& w : x.topLevelWindows())
                    if (w.mapped && (w.wmName == args[1] || w.netWmName == args[1]))
                        found = w;
                return found.has_value();
            },
            timeout);
        if (!found) {
            std::cerr << "kvx: no mapped window titled '" << args[1] << "' within " << args[2]
                      << " ms\n";
            // The message is already out, so this returns instead of throwing. Nothing has gone to
            // stdout, which leaves a script that captures the id with an empty string.
            return 1;
        }
        std::cout << hexId(found->id) << "\n";
    } else if (cmd == "resources") {
        need(args, 2, 2);
        // Window ids are written in hex; a plain decimal number is a process id.
        const bool isWindow = args[1].starts_with("0x") || args[1].starts_with("0X");
        // Unlike shape and pixel, this takes a decimal number as a process even if it was meant as
        // a window id, and it does not look up titles: any other word fails in parseNumber as a
        // usage error.
        const ClientResources r =
            isWindow ? x.clientResourcesOf(WindowId(parseNumber(args[1], "WINDOW")))
                     : x.clientResources(pid_t(parseNumber(args[1], "PID")));
        std::cout << "clients=" << r.clients << " windows=" << r.windows << " pixmaps=" << r.pixmaps
                  << " gcs=" << r.gcs << " pixmap_bytes=" << r.pixmapBytes << "\n";
        // After the summary line comes one line for each resource type, the type followed by its
        // count.
        for (const auto& [type, count] : r.byType)
            std::cout << type << " " << count << "\n";
    } else {
        throw UsageError{"unknown command '" + cmd + "'"};
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Handled before run, so help works without a DISPLAY, and run can rely on args[0]. Asking for
    // help is a success; giving no command prints the same text but exits with 2.
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::cout << kUsage;
        return args.empty() ? 2 : 0;
    }
    try {
        return run(args);
    } catch (const UsageError& e) {
        std::cerr << "kvx: " << e.message << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "kvx: " << e.what() << "\n";
        return 1;
    }
}
