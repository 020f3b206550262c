/*
 * Runs programs under test on a private X server and watches them from outside as another X
 * client. Regions are kept as sorted bands of sorted spans, so that areas read from windows can be
 * compared exactly. Child processes start through spawn: XvfbServer launches the server first,
 * then on request a session bus, a window manager and a compositor on its display, while
 * GameProcess runs a copy of the game in a temporary home. XClient injects input and queries
 * windows over its own connection, where an XErrorTrap turns errors about vanished windows into
 * return values or exceptions. Waits poll against a deadline.
 */
#include "xharness.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#ifndef KUROVANE_BINARY
#define KUROVANE_BINARY ""
#endif

namespace fs = std::filesystem;

namespace kv::e2e {

// =============================================================================================
// Geometry

Rect Rect::intersected(const Rect& o) const
{
    const int x0 = std::max(x, o.x);
    const int y0 = std::max(y, o.y);
    const int x1 = std::min(right(), o.right());
    const int y1 = std::min(bottom(), o.bottom());
    // Right and bottom edges are exclusive, so rectangles that only touch share no pixel: x 0..10
    // against 10..20 gives x0 = x1 = 10 and the default rectangle.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Appends x0..x1 to a list kept sorted and disjoint. Callers must pass spans by rising x0, as only
// the last one is looked at. Touching spans join, so 0..5 then 5..8 gives 0..8 and equal sets have
// equal lists. The max keeps a nested span from shortening the last one: 0..10 then 2..4 stays
// 0..10.
void addMerged(Spans& spans, int x0, int x1)
{
    if (!spans.empty() && spans.back().second >= x0)
        spans.back().second = std::max(spans.back().second, x1);
    else
        spans.emplace_back(x0, x1);
}

// Looks up the last span that starts at or before x and tests x against its exclusive end. With
// 0..5 and 8..10, x = 5 lands on the first span and fails, while x = 8 lands on the second and
// passes.
bool spansContain(const Spans& spans, int x)
{
    auto it = std::upper_bound(spans.begin(), spans.end(), x,
                               [](int v, const std::pair<int, int>& s) { return v < s.first; });
    return it != spans.begin() && x < std::prev(it)->second;
}

} // namespace

Region::Region(const Rect& r) : Region(std::vector<Rect>{r}) {}

// Cuts the plane at the top and bottom edges of the rectangles, so that a rectangle covers a band
// fully or not at all, then merges the spans of those that cover it. Overlaps and duplicates
// vanish in the merge. Squares of 10 at (0,0) and (5,5) give the cuts 0, 5, 10, 15 and the spans
// 0..10, 0..15 and 5..15.
Region::Region(const std::vector<Rect>& rects)
{
    std::vector<int> ys;
    for (const Rect& r : rects) {
        if (!r.empty()) {
            ys.push_back(r.y);
            ys.push_back(r.bottom());
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const int y0 = ys[i];
        const int y1 = ys[i + 1];
        Spans raw;
        for (const Rect& r : rects)
            if (!r.empty() && r.y <= y0 && r.bottom() >= y1)
                raw.emplace_back(r.x, r.right());
        // addMerged needs rising left edges, and the rectangles come in the caller's order.
        std::sort(raw.begin(), raw.end());
        Spans spans;
        for (const auto& [x0, x1] : raw)
            addMerged(spans, x0, x1);
        appendBand(y0, y1, std::move(spans));
    }
}

// Keeps the bands canonical: none is empty, and a band that continues the last one with the same
// spans extends it. So 10x5 at y 0 and 10x5 at y 5 become one band of 10 rows. Bands must arrive
// from top to bottom, as bandAt searches them by bisection.
void Region::appendBand(int y0, int y1, std::vector<std::pair<int, int>> spans)
{
    if (spans.empty() || y1 <= y0)
        return;
    // The two bands have to touch. With equal spans alone as the test, rows 0..5 and 7..9 would
    // join over the gap between them.
    if (!bands_.empty() && bands_.back().y1 == y0 && bands_.back().spans == spans) {
        bands_.back().y1 = y1;
        return;
    }
    bands_.push_back({y0, y1, std::move(spans)});
}

// Returns the band that holds row y, or null for a row in a gap, above the first band or below the
// last. The pointer leads into bands_, so it is valid only until the region changes.
const Region::Band* Region::bandAt(int y) const
{
    auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                               [](int v, const Band& b) { return v < b.y0; });
    if (it == bands_.begin())
        return nullptr;
    --it;
    return y < it->y1 ? &*it : nullptr;
}

Region Region::combine(const Region& a, const Region& b, Op op)
{
    std::vector<int> ys;
    for (const Region* r : {&a, &b})
        for (const Band& band : r->bands_) {
            ys.push_back(band.y0);
            ys.push_back(band.y1);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    // Stands in for a region that has no band at this height, so the references below always have
    // a list to name.
    static const Spans none;
    Region out;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const Band* ba = a.bandAt(ys[i]);
        const Band* bb = b.bandAt(ys[i]);
        const Spans& sa = ba ? ba->spans : none;
        const Spans& sb = bb ? bb->spans : none;
        std::vector<int> xs;
        for (const Spans* s : {&sa, &sb})
            for (const auto& [x0, x1] : *s) {
                xs.push_back(x0);
                xs.push_back(x1);
            }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        Spans spans;
        for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
            const bool inA = spansContain(sa, xs[j]);
            const bool inB = spansContain(sb, xs[j]);
            const bool in = op == Op::Union       ? (inA || inB)
                            : op == Op::Intersect ? (inA && inB)
                                                  : (inA && !inB);
            // Cells come from left to right, so neighbours that both count rejoin here, and cuts
            // that made no difference leave no trace in the result.
            if (in)
                addMerged(spans, xs[j], xs[j + 1]);
        }
        out.appendBand(ys[i], ys[i + 1], std::move(spans));
    }
    return out;
}

// Bands and spans do not overlap, so no pixel is counted twice. The height is widened before the
// multiplication, so the product cannot overflow an int.
long long Region::area() const
{
    long long total = 0;
    for (const Band& b : bands_)
        for (const auto& [x0, x1] : b.spans)
            total += static_cast<long long>(b.y1 - b.y0) * (x1 - x0);
    return total;
}

// Spans are sorted, so the first and last of a band reach furthest, and the same holds for the
// bands from top to bottom. The calls to front and back rely on appendBand storing no band without
// spans.
Rect Region::bounds() const
{
    if (bands_.empty())
        return {};
    int x0 = INT_MAX;
    int x1 = INT_MIN;
    for (const Band& b : bands_) {
        x0 = std::min(x0, b.spans.front().first);
        x1 = std::max(x1, b.spans.back().second);
    }
    return {x0, bands_.front().y0, x1 - x0, bands_.back().y1 - bands_.front().y0};
}

bool Region::contains(int x, int y) const
{
    const Band* b = bandAt(y);
    return b && spansContain(b->spans, x);
}

// True if nothing of other is left once this region is taken away. An empty region is therefore
// contained in any region, even in an empty one.
bool Region::contains(const Region& other) const
{
    return other.subtracted(*this).empty();
}
bool Region::intersects(const Region& other) const
{
    return !intersected(other).empty();
}
Region Region::united(const Region& other) const
{
    return combine(*this, other, Op::Union);
}
Region Region::intersected(const Region& other) const
{
    return combine(*this, other, Op::Intersect);
}
Region Region::subtracted(const Region& other) const
{
    return combine(*this, other, Op::Subtract);
}

// Moving the edges by the same amount keeps their order and gaps, so the bands stay canonical and
// need no rebuilding.
Region Region::translated(int dx, int dy) const
{
    Region out = *this;
    for (Band& b : out.bands_) {
        b.y0 += dy;
        b.y1 += dy;
        for (auto& [x0, x1] : b.spans) {
            x0 += dx;
            x1 += dx;
        }
    }
    return out;
}

// Gives one rectangle per span and band, disjoint and from top to bottom. They cover the region
// but need not be the rectangles it was built from.
std::vector<Rect> Region::rects() const
{
    std::vector<Rect> out;
    for (const Band& b : bands_)
        for (const auto& [x0, x1] : b.spans)
            out.push_back({x0, b.y0, x1 - x0, b.y1 - b.y0});
    return out;
}

std::ostream& operator<<(std::ostream& os, const Point& p)
{
    return os << "(" << p.x << "," << p.y << ")";
}

// Writes in the style WxH+X+Y. A negative number brings its own minus sign, so only the others get
// a plus, as in 10x20-3+4.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << r.w << "x" << r.h << (r.x < 0 ? "" : "+") << r.x << (r.y < 0 ? "" : "+") << r.y;
}

std::ostream& operator<<(std::ostream& os, const Region& r)
{
    os << "{";
    const char* sep = "";
    for (const Rect& rect : r.rects()) {
        os << sep << rect;
        sep = ", ";
    }
    return os << "}";
}

// Takes six hex digits from the highest down, so leading zeros stay: a value of 0x0a0b0c prints as
// #0a0b0c.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    static const char* digits = "0123456789abcdef";
    std::string s = "#";
    for (int shift = 20; shift >= 0; shift -= 4)
        s += digits[(c.hex() >> shift) & 0xf];
    return os << s;
}

long Image::count(Rgb colour) const
{
    return static_cast<long>(std::count(pixels.begin(), pixels.end(), colour));
}

// Tests the predicate before the clock, so it runs at least once even with a timeout of zero, and
// once more after the last sleep. It can return later than the timeout by one interval plus the
// time the predicate takes. The steady clock is not affected by changes of the system time.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

// Gives an empty string if the file cannot be opened, so readers of logs and of /proc need no
// check of their own. It reads to the end without asking for the size, which /proc files report as
// zero.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// =============================================================================================
// Processes

namespace {

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Looked up in fixed system folders, not $PATH, so the environment cannot swap the server or
// the window manager the tests run.
fs::path systemExecutable(const char* name, const char* package)
{
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    throw std::runtime_error(std::string(name) + " not found; install the Debian package " +
                             package);
}

// mkdtemp replaces the six X in place, so tmpl holds the real name afterwards. It makes a new
// folder that only the owner can enter and takes no existing one. Removing it is up to the caller.
fs::path makeTempDir(const char* prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error(errnoText("mkdtemp " + tmpl));
    return tmpl;
}

// A variable that is set but empty counts as not set.
std::string envOr(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Owns one descriptor and closes it on destruction; -1 means none. It cannot be copied, as a
// second owner would close the same number again, perhaps after it had gone to another file. reset
// closes early, which users of pipes need so that the reader sees end of file.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// What spawn needs to start one program. argv includes argv[0], env is the complete environment
// with nothing inherited, and passFd stays owned by the caller, who has to close its own copy.
struct Launch {
    fs::path path;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    fs::path cwd;
    fs::path out;
    fs::path err;    // same as out to merge the streams
    int passFd = -1; // given to the child as fd 3
};

// fork + exec with only async-signal-safe calls in the child (the test process may have
// threads). The child dies with the thread that started it (PR_SET_PDEATHSIG), so a crashed test
// leaves no X server or game behind. A failed exec is reported back through a pipe.
pid_t spawn(const Launch& s)
{
    // Built before the fork: in the child of a process with threads, allocating memory could hang
    // on a lock that another thread held. The pointers lead into s, which outlives the exec, and
    // execve does not write through them.
    std::vector<char*> argv;
    for (const std::string& a : s.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : s.env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd out(::open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Merged streams share one open file and so one write position. If the path were opened twice,
    // each stream would have its own position and overwrite the other's text.
    Fd err(s.err == s.out ? ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0)
                          : ::open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (devnull.get() < 0 || out.get() < 0 || err.get() < 0)
        throw std::runtime_error(errnoText("opening the output files of " + s.path.string()));
    int report[2];
    // Close-on-exec is what reports success. A working exec closes the child's write end and the
    // parent reads end of file, while a failed one sends its errno first.
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(errnoText("pipe2"));
    Fd reportRead(report[0]);
    Fd reportWrite(report[1]);
    const char* cwd = s.cwd.empty() ? nullptr : s.cwd.c_str();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(errnoText("fork"));
    if (pid == 0) {
        // Move everything we keep above the low numbers first, so no dup2 below clobbers them.
        const int rep = ::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, 64);
        // Copies made with F_DUPFD lack close-on-exec, but the marking further down includes the
        // numbers from 64 up. Only 0, 1, 2 and, with passFd, 3 outlive the exec.
        const int in = ::fcntl(devnull.get(), F_DUPFD, 64);
        const int o = ::fcntl(out.get(), F_DUPFD, 64);
        const int e = ::fcntl(err.get(), F_DUPFD, 64);
        const int pass = s.passFd >= 0 ? ::fcntl(s.passFd, F_DUPFD, 64) : -1;
        // Sends errno to the parent and ends with _exit, since exit would run the parent's exit
        // handlers and flush its copied stdio buffers a second time.
        auto fail = [rep]() {
            const int code = errno;
            [[maybe_unused]] ssize_t n = ::write(rep, &code, sizeof code);
            ::_exit(127);
        };
        if (rep < 0 || in < 0 || o < 0 || e < 0 || (s.passFd >= 0 && pass < 0))
            fail();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died between fork and prctl triggers no death signal any more. The changed
        // parent id gives it away, and the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        // A blocked or ignored signal stays so across an exec. Without this reset, a test runner
        // that ignores SIGTERM would pass that on, and stopProcess would have to wait out its
        // grace period.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // SIGKILL and SIGSTOP cannot be changed; those calls fail and are ignored.
        for (int sig = 1; sig < NSIG; ++sig)
            ::signal(sig, SIG_DFL);
        if (::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            fail();
        int firstClosed = 3;
        if (pass >= 0) {
            if (::dup2(pass, 3) < 0)
                fail();
            firstClosed = 4;
        }
        // Nothing else of the test process (its X connections, gtest's files) leaks into the
        // child; the report pipe is already close-on-exec.
        if (::close_range(firstClosed, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = firstClosed; fd < 4096; ++fd)
                if (fd != rep)
                    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (cwd && ::chdir(cwd) != 0)
            fail();
        ::execve(s.path.c_str(), argv.data(), envp.data());
        fail();
    }
    // The parent's own write end has to go first. While it is open, the read below would never see
    // the end of file that a successful exec causes.
    reportWrite.reset();
    int childErrno = 0;
    ssize_t n;
    do
        n = ::read(reportRead.get(), &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    // Bytes arrive only from a child that could not start. It is reaped here, as the caller gets
    // no pid to wait for, and its errno is put in place of ours because errnoText reads errno.
    if (n > 0) {
        int status;
        ::waitpid(pid, &status, 0);
        errno = childErrno;
        throw std::runtime_error(errnoText("starting " + s.path.string()));
    }
    return pid;
}

// Polls, since waitpid has no timeout. A result means the child has been reaped and its pid may go
// to another process, so it must not be signalled again. ECHILD, a child collected elsewhere,
// counts as ended with status 0. The result is empty if the process still runs at the deadline.
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    std::optional<int> result;
    waitFor(
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) {
                result = status;
                return true;
            }
            return false;
        },
        timeout);
    return result;
}

// Asks with SIGTERM, forces with SIGKILL after the grace period, and reaps the child either way.
// The first check matters: kill takes 0 as the caller's own process group and -1 as every process
// it may signal, and -1 is what the pid members are set to once a process is gone.
void stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!reapWithin(pid, grace)) {
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Apart from PATH, nothing of the tester's environment gets through, so personal settings do not
// change the result.
std::vector<std::string> baseEnvironment(const fs::path& home)
{
    return {"PATH=" + envOr("PATH", "/usr/local/bin:/usr/bin:/bin"), "HOME=" + home.string(),
            "LANG=C.UTF-8"};
}

} // namespace

fs::path systemProgram(const char* name, const char* package)
{
    return systemExecutable(name, package);
}

// Both streams go to one log, or to /dev/null when none is named. The child belongs to the caller,
// who ends it with stopProgram or sees it end with programEnded.
pid_t startProgram(const ProgramLaunch& launch)
{
    Launch s;
    s.path = launch.path;
    s.argv = launch.argv;
    s.env = launch.env;
    s.cwd = launch.cwd;
    s.out = s.err = launch.log.empty() ? fs::path("/dev/null") : launch.log;
    return spawn(s);
}

// Also reaps a child that has ended, so after true its pid must not be signalled any more. A child
// that was reaped before counts as ended too.
bool programEnded(pid_t pid)
{
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

void stopProgram(pid_t pid, std::chrono::milliseconds grace)
{
    stopProcess(pid, grace);
}

// =============================================================================================
// Xlib error handling
//
// Xlib's error handlers are process-wide. Requests about windows that another client may destroy
// at any moment (the game's) must not end the test, so failures are trapped per display and
// turned into return values or XError. A lost connection would make Xlib call exit(); the exit
// hook (libX11 1.8) lets the XClient mark itself lost and carry on instead.

namespace {

// Kept per display while at least one trap is open on it; depth counts the nested ones.
struct TrapState {
    int depth = 0;
    int error = 0; // first error code seen while trapped
};

// Guards the two variables below. trapErrors takes this lock from within Xlib calls, so nothing
// that can deliver an error may be called while holding it. That is why the traps call XSync
// before they lock.
std::mutex gTrapMutex;
std::map<Display*, TrapState> gTraps;
XErrorHandler gPreviousErrorHandler = nullptr;

// Xlib calls this while it reads an error from the connection. The first error of a trapped
// display is kept, as later ones often only follow from it. Errors of other displays go to the
// earlier handler, which is called without the lock, since it is foreign code that may make its
// way back here.
int trapErrors(Display* d, XErrorEvent* e)
{
    XErrorHandler previous;
    {
        std::lock_guard lock(gTrapMutex);
        auto it = gTraps.find(d);
        if (it != gTraps.end() && it->second.depth > 0) {
            if (it->second.error == 0)
                it->second.error = e->error_code;
            return 0;
        }
        previous = gPreviousErrorHandler;
    }
    return previous ? previous(d, e) : 0;
}

// Returning does not save the connection. Xlib goes on to the display's exit handler, which is
// markLost for an XClient and by default ends the process.
int reportIoError(Display* d)
{
    std::fprintf(stderr, "kv::e2e: lost the connection to X display %s\n", DisplayString(d));
    return 0;
}

// flag is the lost_ of the XClient that registered it. The interrupted Xlib call then returns
// without a useful result, which is why checkAlive is called after round trips as well as before
// them.
void markLost(Display*, void* flag)
{
    *static_cast<bool*>(flag) = true;
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(gTrapMutex);
        gPreviousErrorHandler = XSetErrorHandler(trapErrors);
        XSetIOErrorHandler(reportIoError);
    });
}

} // namespace

// The handler stays installed for good; the depth in gTraps is what turns trapping on and off. The
// display has to stay open for the life of the trap, as the destructor talks to it too.
XErrorTrap::XErrorTrap(Display* d) : d_(d)
{
    installHandlers();
    XSync(d_, False); // earlier requests' errors belong to whoever made them
    std::lock_guard lock(gTrapMutex);
    // Someone in this process (Qt, a test) may have set a handler since; put ours back in
    // front of it so that this trap sees the errors.
    if (const XErrorHandler previous = XSetErrorHandler(trapErrors); previous != trapErrors)
        gPreviousErrorHandler = previous;
    // Only the outermost trap clears the error, so an inner one also reports what had already
    // failed in the outer one.
    TrapState& t = gTraps[d_];
    if (t.depth++ == 0)
        t.error = 0;
}

// The sync brings in the errors of requests made under the trap while it still counts. Without it
// they would arrive later and reach the earlier handler, and Xlib's default one ends the process.
XErrorTrap::~XErrorTrap()
{
    XSync(d_, False);
    std::lock_guard lock(gTrapMutex);
    if (--gTraps[d_].depth == 0)
        gTraps.erase(d_);
}

// Requests without a reply fail unnoticed until the server is heard from, hence the round trip. 0
// means nothing has failed so far; a code stays until the outermost trap ends.
int XErrorTrap::error()
{
    XSync(d_, False);
    std::lock_guard lock(gTrapMutex);
    return gTraps[d_].error;
}

namespace {

using ErrorTrap = XErrorTrap;

std::string errorName(Display* d, int code)
{
    char text[256] = {};
    XGetErrorText(d, code, text, sizeof text);
    return text;
}

// Memory handed out by Xlib has to go back through XFree, not delete.
template <typename T> struct XFreeDeleter {
    void operator()(T* p) const
    {
        if (p)
            XFree(p);
    }
};
template <typename T> using XPtr = std::unique_ptr<T, XFreeDeleter<T>>;

// count is a number of items, not of bytes. Items of format 32 arrive as an array of long, 8 bytes
// each on a 64-bit system, so readers have to cast data to a long type.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    XPtr<unsigned char> data;
};

// Reads from the start up to 1 << 20 units of four bytes, which is 4 MiB, and leaves out the rest.
// Empty for a property that is not set. It sets no trap, so a caller whose window may vanish has
// to hold one, or the error goes to the earlier handler.
std::optional<Property> getProperty(Display* d, Window w, Atom property)
{
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1L << 20, False, AnyPropertyType, &p.type, &p.format,
                           &p.count, &after, &data) != Success)
        return std::nullopt;
    // Taken over before the type is checked, so that it is freed on the early return too.
    p.data.reset(data);
    if (p.type == None)
        return std::nullopt;
    return p;
}

// Type, format and count are checked first, so that a property with other contents is not read as
// a window id.
std::optional<Window> windowProperty(Display* d, Window w, Atom property)
{
    auto p = getProperty(d, w, property);
    if (!p || p->type != XA_WINDOW || p->format != 32 || p->count < 1)
        return std::nullopt;
    return static_cast<Window>(reinterpret_cast<unsigned long*>(p->data.get())[0]);
}

// Latin-1 values equal their Unicode code points, so bytes from 0x80 up become two. 0xE9 gives
// 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const unsigned char* s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] < 0x80) {
            out += char(s[i]);
        } else {
            out += char(0xc0 | (s[i] >> 6));
            out += char(0x80 | (s[i] & 0x3f));
        }
    }
    return out;
}

} // namespace

// =============================================================================================
// XClient

XClient::XClient(const std::string& display)
{
    installHandlers();
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_)
        throw XError("cannot open X display " + display);
    // From here on a lost connection sets lost_ and does not end the process. Xlib keeps the
    // address of the flag, so the object must not move while the display is open.
    XSetIOErrorExitHandler(dpy_, markLost, &lost_);
    root_ = DefaultRootWindow(dpy_);
    int event, error, major, minor;
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) {
        // The destructor does not run when a constructor throws, so the display is closed by hand.
        XCloseDisplay(dpy_);
        throw XError("X display " + display + " has no XTEST extension");
    }
    if (!XShapeQueryExtension(dpy_, &event, &error)) {
        XCloseDisplay(dpy_);
        throw XError("X display " + display + " has no SHAPE extension");
    }
}

XClient::~XClient()
{
    if (dpy_)
        XCloseDisplay(dpy_);
}

// Used before a request, so that none goes out on a lost connection, and after a round trip, whose
// result is worthless if the connection broke meanwhile.
void XClient::checkAlive() const
{
    if (lost_)
        throw XConnectionLost("the X server has gone");
}

int XClient::screenWidth() const
{
    return DisplayWidth(dpy_, DefaultScreen(dpy_));
}
int XClient::screenHeight() const
{
    return DisplayHeight(dpy_, DefaultScreen(dpy_));
}

// Makes a round trip, since lost_ changes only when Xlib uses the connection. Unlike sync it
// answers false for a lost server and does not throw.
bool XClient::connected()
{
    if (!lost_)
        XSync(dpy_, False);
    return !lost_;
}

// Returns once the server has handled the requests sent so far, so the input methods below return
// after their events have gone through the server. It says nothing about whether the game has
// reacted yet.
void XClient::sync()
{
    checkAlive();
    XSync(dpy_, False);
    checkAlive();
}

// Cached because an atom keeps its number as long as the server runs. A name the server does not
// know yet is created. The second check keeps the result of a broken connection out of the cache.
unsigned long XClient::atom(const char* name)
{
    auto it = atoms_.find(name);
    if (it != atoms_.end())
        return it->second;
    checkAlive();
    const Atom a = XInternAtom(dpy_, name, False);
    checkAlive();
    atoms_.emplace(name, a);
    return a;
}

// Replaces the whole text. Xlib reads it when a connection opens, so it has to be set before the
// program it is meant for starts.
void XClient::setResources(const std::string& text)
{
    checkAlive();
    XChangeProperty(dpy_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    sync();
}

// Takes root coordinates. The server treats XTEST events like those of a real device, so stacking,
// shapes and grabs decide who receives them, which events sent with XSendEvent would bypass.
void XClient::movePointer(int x, int y)
{
    checkAlive();
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    sync();
}

void XClient::buttonDown(unsigned button)
{
    checkAlive();
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    sync();
}

void XClient::buttonUp(unsigned button)
{
    checkAlive();
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    sync();
}

void XClient::click(unsigned button)
{
    buttonDown(button);
    buttonUp(button);
}

// Finds the key that carries a keysym in the current layout and throws if there is none.
// needsShift is set if the keysym is on the second level only: on a US layout XK_A shares its key
// with XK_a, so level 0 differs, level 1 matches and Shift is needed. Only the first group is
// looked at.
unsigned XClient::keycodeFor(KeySymbol keysym, bool& needsShift)
{
    checkAlive();
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    if (code == 0) {
        const char* name = XKeysymToString(keysym);
        throw XError(std::string("no key produces keysym ") + (name ? name : "?"));
    }
    needsShift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != keysym &&
                 XkbKeycodeToKeysym(dpy_, code, 0, 1) == keysym;
    return code;
}

// Presses the bare key and ignores the shift result, so the modifiers already held decide what it
// yields. pressKey is the method that adds Shift.
void XClient::keyDown(KeySymbol keysym)
{
    bool shift = false;
    const unsigned code = keycodeFor(keysym, shift);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    sync();
}

void XClient::keyUp(KeySymbol keysym)
{
    bool shift = false;
    const unsigned code = keycodeFor(keysym, shift);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    sync();
}

// The key goes down and up while Shift is held, and the sequence is synced once at the end. A
// keysym on the first level, such as XK_a, goes without Shift.
void XClient::pressKey(KeySymbol keysym)
{
    bool shift = false;
    const unsigned code = keycodeFor(keysym, shift);
    const unsigned shiftCode = shift ? XKeysymToKeycode(dpy_, XK_Shift_L) : 0;
    if (shiftCode)
        XTestFakeKeyEvent(dpy_, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shiftCode)
        XTestFakeKeyEvent(dpy_, shiftCode, False, CurrentTime);
    sync();
}

Point XClient::pointer()
{
    checkAlive();
    Window rootReturn, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, root_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    checkAlive();
    return {rx, ry};
}

WindowId XClient::findClient(WindowId frame)
{
    // Like xprop's client lookup: the window a WM manages carries WM_STATE; under a WM it sits
    // somewhere below the frame, without one the root's child is the client itself.
    const Atom wmState = atom("WM_STATE");
    // Goes through the tree level by level, so a WM_STATE window close to the frame wins over one
    // nested deeper.
    std::deque<Window> queue{frame};
    while (!queue.empty()) {
        const Window w = queue.front();
        queue.pop_front();
        if (getProperty(dpy_, w, wmState))
            return w;
        Window rootReturn, parent, *children = nullptr;
        unsigned n = 0;
        // Fails for a window destroyed in the meantime, which then counts as having no children.
        // The trap in describe holds the error.
        if (XQueryTree(dpy_, w, &rootReturn, &parent, &children, &n)) {
            queue.insert(queue.end(), children, children + n);
            if (children)
                XFree(children);
        }
    }
    return frame;
}

// Returns UTF-8 for each of the encodings: STRING is Latin-1, COMPOUND_TEXT goes through Xlib's
// converter, and other types made of bytes are taken as they are. A property that is missing or
// not made of bytes gives an empty string.
std::string XClient::readTextProperty(WindowId w, unsigned long property)
{
    auto p = getProperty(dpy_, w, property);
    if (!p || p->format != 8)
        return {};
    const auto* bytes = p->data.get();
    if (p->type == XA_STRING)
        return latin1ToUtf8(bytes, p->count);
    if (p->type == atom("COMPOUND_TEXT")) {
        XTextProperty tp{p->data.get(), p->type, p->format, p->count};
        char** list = nullptr;
        int n = 0;
        std::string out;
        // A positive result counts characters that could not be converted and still comes with
        // text; only negative ones are errors. Of several strings, the first is taken.
        if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &n) >= Success && n > 0)
            out = list[0];
        if (list)
            XFreeStringList(list);
        return out;
    }
    return std::string(reinterpret_cast<const char*>(bytes), p->count); // UTF8_STRING
}

// Collects what is known about one child of the root. The trap spans the whole method, so the
// helpers can query freely, and an X error anywhere discards the result: a window that vanished
// halfway would otherwise leave a mixture of real and missing values.
std::optional<WindowInfo> XClient::describe(WindowId frame)
{
    ErrorTrap trap(dpy_);
    XWindowAttributes fa;
    if (!XGetWindowAttributes(dpy_, frame, &fa))
        return std::nullopt;
    WindowInfo info;
    info.frame = frame;
    info.id = findClient(frame);
    // Without a window manager the frame is the client itself, and its attributes are already
    // here.
    XWindowAttributes ca = fa;
    if (info.id != frame && !XGetWindowAttributes(dpy_, info.id, &ca))
        return std::nullopt;
    int rx = 0, ry = 0;
    Window child;
    // The client's own position is relative to its parent, so its corner is translated to the root
    // to get screen coordinates.
    XTranslateCoordinates(dpy_, info.id, root_, 0, 0, &rx, &ry, &child);
    info.geometry = {rx, ry, ca.width, ca.height};
    // IsViewable asks for more than being mapped: the ancestors have to be mapped as well.
    info.mapped = fa.map_state == IsViewable && ca.map_state == IsViewable;
    info.overrideRedirect = fa.override_redirect;
    info.inputOnly = fa.c_class == InputOnly;
    info.wmName = readTextProperty(info.id, XA_WM_NAME);
    info.netWmName = readTextProperty(info.id, atom("_NET_WM_NAME"));
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(dpy_, info.id, &hint)) {
        info.resName = hint.res_name ? hint.res_name : "";
        info.resClass = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    // The client sets this property itself, so it may be absent or wrong; windowOwnerPid asks the
    // server.
    if (auto p = getProperty(dpy_, info.id, atom("_NET_WM_PID"));
        p && p->type == XA_CARDINAL && p->format == 32 && p->count >= 1)
        info.pid = reinterpret_cast<long*>(p->data.get())[0];
    if (trap.error() != 0)
        return std::nullopt; // destroyed while we looked at it
    return info;
}

// Keeps the order of XQueryTree, lowest window first, which findGameWindow relies on. A window
// that vanishes before describe has read it is left out.
std::vector<WindowInfo> XClient::topLevelWindows()
{
    checkAlive();
    Window rootReturn, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, root_, &rootReturn, &parent, &children, &n)) {
        checkAlive();
        throw XError("XQueryTree on the root failed");
    }
    std::vector<Window> frames(children, children + n);
    if (children)
        XFree(children);
    std::vector<WindowInfo> out;
    for (Window w : frames)
        if (auto info = describe(w))
            out.push_back(std::move(*info));
    checkAlive();
    return out;
}

std::vector<WindowInfo>
XClient::findWindows(const std::function<bool(const WindowInfo&)>& predicate)
{
    std::vector<WindowInfo> out;
    for (WindowInfo& w : topLevelWindows())
        if (predicate(w))
            out.push_back(std::move(w));
    return out;
}

// Accepts the id of the client or of its frame. The search goes through the top-level windows,
// because that is where the two are linked.
std::optional<WindowInfo> XClient::windowInfo(WindowId window)
{
    for (WindowInfo& w : topLevelWindows())
        if (w.id == window || w.frame == window)
            return std::move(w);
    return std::nullopt;
}

// Reads the bounding shape in window coordinates. serverRects holds it as the server has it, rects
// only what lies inside the window and its border. A window without a shape gives its full extent.
WindowShape XClient::shapeRectangles(WindowId window)
{
    checkAlive();
    ErrorTrap trap(dpy_);
    WindowShape shape;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, window, &a)) {
        checkAlive();
        throw XError("no such window");
    }
    // The bounding shape covers the border too; our windows have none, but stay exact.
    const int bw = a.border_width;
    // The origin lies inside the border: with a border of 2, a 100x50 window extends from (-2,-2)
    // over 104x54.
    shape.extent = {-bw, -bw, a.width + 2 * bw, a.height + 2 * bw};
    // XShapeGetRectangles answers an unshaped window with its default rectangle, so only
    // QueryExtents tells "no shape" from "a shape as large as the window".
    Bool bShaped = False, cShaped = False;
    int xb, yb, xc, yc;
    unsigned wb, hb, wc, hc;
    XShapeQueryExtents(dpy_, window, &bShaped, &xb, &yb, &wb, &hb, &cShaped, &xc, &yc, &wc, &hc);
    shape.shaped = bShaped;
    int count = 0, ordering = 0;
    XPtr<XRectangle> rects(XShapeGetRectangles(dpy_, window, ShapeBounding, &count, &ordering));
    if (const int code = trap.error()) {
        checkAlive();
        throw XError("reading the shape of a window failed: " + errorName(dpy_, code));
    }
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects.get()[i];
        shape.serverRects.push_back({r.x, r.y, r.width, r.height});
    }
    if (!shape.shaped) {
        shape.rects = {shape.extent};
        return shape;
    }
    // The server keeps the shape as given, parts outside the window included (a mask placed
    // outside the window is how "show nothing" is done); only the part inside shows.
    for (const Rect& r : shape.serverRects) {
        const Rect clipped = r.intersected(shape.extent);
        if (!clipped.empty())
            shape.rects.push_back(clipped);
    }
    return shape;
}

// The caller frees the image with XDestroyImage. The server refuses a window that is not viewable
// or an area outside it, and the trap turns that into an XError. checkAlive comes first, so that a
// lost server is reported as XConnectionLost.
XImage* XClient::getImage(WindowId window, const Rect& area)
{
    ErrorTrap trap(dpy_);
    XImage* img = XGetImage(dpy_, window, area.x, area.y, unsigned(area.w), unsigned(area.h),
                            AllPlanes, ZPixmap);
    const int code = trap.error();
    if (!img || code) {
        if (img)
            XDestroyImage(img);
        checkAlive();
        throw XError("XGetImage failed (window not viewable, or area outside it): " +
                     errorName(dpy_, code));
    }
    return img;
}

Image XClient::grab(WindowId window, const Rect& area)
{
    checkAlive();
    if (area.empty())
        throw XError("grab of an empty area");
    XImage* img = getImage(window, area);
    Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    // If the image carries no mask for a channel, the default visual's mask takes its place.
    const unsigned long masks[3] = {img->red_mask ? img->red_mask : v->red_mask,
                                    img->green_mask ? img->green_mask : v->green_mask,
                                    img->blue_mask ? img->blue_mask : v->blue_mask};
    // Moves a channel down to bit 0 and scales it by its own maximum, so that full brightness is
    // 255 at any depth. Mask 0xf800 gives a shift of 11 and a maximum of 31: a value of 31 becomes
    // 255, and 16 becomes 16 * 255 / 31 = 131.
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        if (!mask)
            return 0;
        const int shift = std::countr_zero(mask);
        const unsigned long max = mask >> shift;
        return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
    };
    Image out;
    out.width = area.w;
    out.height = area.h;
    out.pixels.reserve(std::size_t(area.w) * std::size_t(area.h));
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            out.pixels.push_back(
                {channel(p, masks[0]), channel(p, masks[1]), channel(p, masks[2])});
        }
    XDestroyImage(img);
    return out;
}

// Takes round trips to the server for a single pixel, so larger areas are better read with one
// grab.
Rgb XClient::pixel(WindowId window, int x, int y)
{
    return grab(window, {x, y, 1, 1}).at(0, 0);
}
Rgb XClient::pixel(int x, int y)
{
    return pixel(root_, x, y);
}

// Returns the part of area whose alpha is below 255. A window that is not 32 bits deep has no
// alpha and gives an empty region. area is in window coordinates, and its bounds have to lie
// within the window, as they are fetched as one image.
Region XClient::notOpaque(WindowId window, const Region& area)
{
    checkAlive();
    if (area.empty())
        return {};
    {
        ErrorTrap trap(dpy_);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(dpy_, window, &attributes) || attributes.depth != 32) {
            // Tells a window that has vanished, which is an error, from one without alpha, which
            // is a valid answer.
            const int code = trap.error();
            checkAlive();
            if (code)
                throw XError("XGetWindowAttributes failed: " + errorName(dpy_, code));
            return {};
        }
    }
    const Rect bounds = area.bounds();
    XImage* img = getImage(window, bounds);
    // The colour masks leave the top byte of a 32-bit pixel to alpha. Runs of a row are kept
    // as one rectangle each.
    std::vector<Rect> found;
    for (const Rect& r : area.rects())
        for (int y = r.y; y < r.bottom(); ++y)
            for (int x = r.x; x < r.right(); ++x) {
                // Pixel 0x80ff0000 gives 0x80 and is recorded; 0xffff0000 gives 0xff and is
                // skipped. The offsets are needed because the image starts at the corner of the
                // bounds.
                if ((XGetPixel(img, x - bounds.x, y - bounds.y) >> 24 & 0xff) == 0xff)
                    continue;
                // Extends the last rectangle while the run is unbroken: x 3, 4 and 5 in row 7
                // become one 3x1 rectangle. A short list matters, as the Region constructor goes
                // through all rectangles for each band.
                if (!found.empty() && found.back().y == y && found.back().right() == x)
                    ++found.back().w;
                else
                    found.push_back({x, y, 1, 1});
            }
    XDestroyImage(img);
    return Region(found);
}

// Goes from the root down to the deepest window under the point, asking at each level which child
// holds it. client is the first window on the path with WM_STATE, or the top-level window if none
// has it. Over the bare root, topLevel and client are None.
Hit XClient::windowAt(int x, int y)
{
    const Atom wmState = atom("WM_STATE");
    for (int attempt = 0;; ++attempt) {
        checkAlive();
        // Each attempt has its own trap, so the error of one does not count against the next.
        ErrorTrap trap(dpy_);
        Hit hit;
        // The server's own hit test: mapped windows only, bounding and input shapes respected.
        int dx, dy;
        Window child = None;
        XTranslateCoordinates(dpy_, root_, root_, x, y, &dx, &dy, &child);
        hit.topLevel = child;
        for (Window w = child; w != None;) {
            hit.deepest = w;
            if (!hit.client && getProperty(dpy_, w, wmState))
                hit.client = w;
            Window next = None;
            if (!XTranslateCoordinates(dpy_, root_, w, x, y, &dx, &dy, &next))
                break;
            w = next;
        }
        if (!hit.client)
            hit.client = hit.topLevel;
        // Only a descent without any error counts. Attempts run from 0 to 10, so there are eleven
        // before it gives up.
        const int code = trap.error();
        checkAlive();
        if (code == 0)
            return hit;
        // A window on the path went away while we descended; look again.
        if (attempt == 10)
            throw XError("windows keep vanishing under the point: " + errorName(dpy_, code));
    }
}

// The sync before each test makes a lost server end the wait with XConnectionLost, where a plain
// predicate might just run into the timeout.
bool XClient::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    return kv::e2e::waitFor(
        [&] {
            sync();
            return predicate();
        },
        timeout);
}

namespace {

// Adds to out and does not reset it, so the connections of one process sum up. The server finds
// the client from any id that belongs to it, which is why clientResourcesOf can pass a window.
void addResources(Display* d, XID client, ClientResources& out)
{
    int n = 0;
    XResType* types = nullptr;
    if (!XResQueryClientResources(d, client, &n, &types))
        throw XError("XResQueryClientResources failed");
    for (int i = 0; i < n; ++i) {
        char* name = XGetAtomName(d, types[i].resource_type);
        const std::string type = name ? name : "?";
        XFree(name);
        out.byType[type] += types[i].count;
        if (type == "WINDOW")
            out.windows += types[i].count;
        else if (type == "PIXMAP")
            out.pixmaps += types[i].count;
        else if (type == "GC")
            out.gcs += types[i].count;
    }
    if (types)
        XFree(types);
    unsigned long bytes = 0;
    if (XResQueryClientPixmapBytes(d, client, &bytes))
        out.pixmapBytes += static_cast<long long>(bytes);
    ++out.clients;
}

// Asking for process ids needs version 1.2 of the extension, so the methods that do so pass 2,
// while clientResourcesOf passes 0. A higher major version passes with any minor one.
void requireXRes(Display* d, int minor)
{
    int event, error, major = 0, min = 0;
    if (!XResQueryExtension(d, &event, &error) || !XResQueryVersion(d, &major, &min) || major < 1 ||
        (major == 1 && min < minor))
        throw XError("the X server lacks X-Resource 1." + std::to_string(minor));
}

} // namespace

// Sums up the connections of one process: with two of them, clients is 2. The query names client
// 0, which stands for all clients, and the filtering by pid happens here.
ClientResources XClient::clientResources(pid_t pid)
{
    checkAlive();
    requireXRes(dpy_, 2);
    ErrorTrap trap(dpy_);
    XResClientIdSpec query{0, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(dpy_, 1, &query, &n, &ids) != Success)
        throw XError("XResQueryClientIds failed");
    std::vector<XID> clients;
    for (long i = 0; i < n; ++i) {
        // Each answer names the client it is about, then its value (here the process id).
        const auto& [about, length, value] = ids[i];
        if (XResGetClientPid(&ids[i]) == pid)
            clients.push_back(about.client);
    }
    XResClientIdsDestroy(n, ids);
    ClientResources out;
    for (XID c : clients)
        addResources(dpy_, c, out);
    // A client that disconnects between the two queries is simply not counted.
    trap.error();
    checkAlive();
    return out;
}

// The server looks up the process behind the connection, so this also works for windows without
// _NET_WM_PID. The checks of the compositing selection depend on it. Empty if the window is gone
// or the server does not know the process.
std::optional<pid_t> XClient::windowOwnerPid(WindowId window)
{
    checkAlive();
    requireXRes(dpy_, 2);
    ErrorTrap trap(dpy_);
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue* ids = nullptr;
    std::optional<pid_t> pid;
    if (XResQueryClientIds(dpy_, 1, &query, &n, &ids) == Success) {
        // XResGetClientPid gives -1 for an entry that holds no process id.
        for (long i = 0; i < n; ++i)
            if (const pid_t p = XResGetClientPid(&ids[i]); p > 0)
                pid = p;
        XResClientIdsDestroy(n, ids);
    }
    if (trap.error() != 0)
        return std::nullopt; // no such window (any more)
    return pid;
}

// Gives 0 when nobody owns the selection.
WindowId XClient::selectionOwner(const char* selection)
{
    checkAlive();
    return XGetSelectionOwner(dpy_, atom(selection));
}

// Counts only the connection the window belongs to, where clientResources takes in the whole
// process.
ClientResources XClient::clientResourcesOf(WindowId window)
{
    checkAlive();
    requireXRes(dpy_, 0);
    ErrorTrap trap(dpy_);
    ClientResources out;
    addResources(dpy_, window, out);
    if (const int code = trap.error())
        throw XError("no client owns that window: " + errorName(dpy_, code));
    return out;
}

// =============================================================================================
// The game's windows

namespace {
// The sizes are compared first because this form of std::equal would read past the end of a
// shorter b. tolower is undefined for negative values, hence the casts.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

// Goes by the exact name alone, whichever process made the window.
bool isGameOverlay(const WindowInfo& w)
{
    const std::string& name = w.name();
    return name == kPlayField || name == kInkWindow || name == kProbe || name == kScorePanel;
}

// Goes by traits, not by a name: a visible override-redirect window of the process, larger than 1
// in both directions, that is none of the named overlays.
bool isGamePopupMenu(const WindowInfo& w, pid_t pid)
{
    return w.mapped && w.overrideRedirect && w.pid == static_cast<long>(pid) && w.geometry.w > 1 &&
           w.geometry.h > 1 && !isGameOverlay(w);
}

// Searches from the end of the list, which is the top of the stacking order, so the uppermost of
// several windows with the same name wins. Either name and either class field may match. A pid of
// 0 or less turns the process check off.
std::optional<WindowInfo> findGameWindow(XClient& x, std::string_view name, pid_t pid,
                                         bool mappedOnly)
{
    const std::vector<WindowInfo> all = x.topLevelWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const WindowInfo& w = *it;
        if (w.wmName != name && w.netWmName != name)
            continue;
        if (!equalsNoCase(w.resClass, "kurovane") && !equalsNoCase(w.resName, "kurovane"))
            continue;
        if (pid > 0 && w.pid != static_cast<long>(pid))
            continue;
        if (mappedOnly && !w.mapped)
            continue;
        return w;
    }
    return std::nullopt;
}

// Each try assigns found anew, so after a timeout it is empty and not left over from an earlier
// try.
std::optional<WindowInfo> waitForGameWindow(XClient& x, std::string_view name, pid_t pid,
                                            std::chrono::milliseconds timeout, bool mappedOnly)
{
    std::optional<WindowInfo> found;
    x.waitFor([&] { return (found = findGameWindow(x, name, pid, mappedOnly)).has_value(); },
              timeout);
    return found;
}

// =============================================================================================
// XvfbServer

XvfbServer::XvfbServer(XvfbOptions options) : options_(std::move(options))
{
    // Looked up before the folder is made, so a missing Xvfb leaves nothing to clean up.
    const fs::path xvfb = systemExecutable("Xvfb", "xvfb");
    dir_ = makeTempDir("kurovane-xvfb-");
    // The destructor does not run for a constructor that throws, so the handler at the end stops
    // the server and removes the folder itself.
    try {
        // Xvfb chooses a free display itself and writes its number to this pipe once it
        // listens: no guessing, no race between parallel tests.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(errnoText("pipe2"));
        Fd readEnd(fds[0]);
        Fd writeEnd(fds[1]);
        Launch s;
        s.path = xvfb;
        // Descriptor 3 is where spawn puts passFd. Without -noreset the server would start afresh
        // whenever its last client disconnects, and root properties such as those of setResources
        // would be lost.
        s.argv = {"Xvfb",
                  "-displayfd",
                  "3",
                  "-screen",
                  "0",
                  std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x" +
                      std::to_string(options_.depth),
                  "-nolisten",
                  "tcp",
                  "-noreset"};
        if (options_.dpi)
            s.argv.insert(s.argv.end(), {"-dpi", std::to_string(*options_.dpi)});
        s.argv.insert(s.argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
        s.env = baseEnvironment(dir_);
        s.cwd = dir_;
        s.out = s.err = dir_ / "xvfb.log";
        s.passFd = writeEnd.get();
        pid_ = spawn(s);
        // Leaves the server with the only write end, so that its death shows as end of file and
        // not as a wait until the deadline.
        writeEnd.reset();

        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
        // The number may arrive in pieces, so reading goes on to the newline that ends it. A poll
        // that times out just starts the next round, where the time left is used up and the wait
        // throws.
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("Xvfb did not report a display in time");
            pollfd p{readEnd.get(), POLLIN, 0};
            const int r = ::poll(&p, 1, int(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                continue;
            char buf[32];
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("Xvfb exited before it was ready");
            number.append(buf, std::size_t(n));
        }
        number.pop_back();
        if (number.empty() ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw std::runtime_error("Xvfb reported a strange display: " + number);
        display_ = ":" + number;

        // It listens before it reports; one real connection confirms it serves requests.
        bool ready = waitFor(
            [&] {
                if (Display* d = XOpenDisplay(display_.c_str())) {
                    XCloseDisplay(d);
                    return true;
                }
                // A dead server ends the wait early; the check after the wait tells that apart
                // from success.
                return !running();
            },
            options_.startTimeout);
        if (!ready || !running())
            throw std::runtime_error("Xvfb on " + display_ + " does not accept connections");
    } catch (const std::exception& e) {
        // Read before the folder is removed, so the exception can carry the server's own messages.
        const std::string log = logText();
        stopProcess(pid_, 3s);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw std::runtime_error(std::string(e.what()) + "\n--- Xvfb log ---\n" + log);
    }
}

// The programs connected to the server go first, then the server, and last the folder that holds
// their logs.
XvfbServer::~XvfbServer()
{
    stopCompositor();
    stopWindowManager();
    stopProcess(pid_, 3s);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Reaps a server that has ended and forgets its pid, so that kill and the destructor cannot hit a
// process that got the number later.
bool XvfbServer::running()
{
    if (pid_ <= 0)
        return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    pid_ = -1;
    return false;
}

// Waits until the server is gone and throws if it still runs after 10 seconds, so only a signal
// that ends it is of use here.
void XvfbServer::kill(int signal)
{
    if (pid_ <= 0)
        return;
    // With -displayfd the server writes no lock file, and the abstract socket goes with the
    // process, but the socket file stays behind after a SIGKILL. Remove it only if it is still
    // the very file our server made (same inode): by then another server may own the number.
    const fs::path socket = "/tmp/.X11-unix/X" + display_.substr(1);
    struct stat before {};
    const bool hadSocket = ::stat(socket.c_str(), &before) == 0;
    const pid_t pid = pid_;
    ::kill(pid, signal);
    if (!reapWithin(pid, 10s))
        throw std::runtime_error("Xvfb did not end after signal " + std::to_string(signal));
    pid_ = -1;
    struct stat after {};
    if (hadSocket && ::stat(socket.c_str(), &after) == 0 && after.st_dev == before.st_dev &&
        after.st_ino == before.st_ino)
        ::unlink(socket.c_str());
}

// ---------------------------------------------------------------------------------------------
// Window managers and compositing managers

const char* nameOf(WindowManager wm)
{
    switch (wm) {
    case WindowManager::Bare:
        return "no window manager";
    case WindowManager::Openbox:
        return "openbox";
    case WindowManager::Fluxbox:
        return "fluxbox";
    case WindowManager::IceWM:
        return "icewm";
    case WindowManager::Xfwm4:
        return "xfwm4 --compositor=off";
    case WindowManager::Xfwm4Compositing:
        return "xfwm4 --compositor=on";
    case WindowManager::Fvwm:
        return "fvwm";
    case WindowManager::Metacity:
        return "metacity";
    case WindowManager::Mutter:
        return "mutter --x11";
    }
    return "?";
}

// startCompositor names the log file after this, so it has to be usable as a file name.
const char* nameOf(CompositingManager c)
{
    switch (c) {
    case CompositingManager::Picom:
        return "picom";
    case CompositingManager::Xcompmgr:
        return "xcompmgr";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, WindowManager wm)
{
    return os << nameOf(wm);
}
std::ostream& operator<<(std::ostream& os, CompositingManager c)
{
    return os << nameOf(c);
}

// Decides which way startWindowManager checks the compositing selection: the ones named here must
// own it, the others must not.
bool composites(WindowManager wm)
{
    return wm == WindowManager::Xfwm4Compositing || wm == WindowManager::Metacity ||
           wm == WindowManager::Mutter;
}

namespace {

// How to start one window manager. The package is used only in the message that says what to
// install.
struct Recipe {
    const char* program;
    const char* package;
    std::vector<std::string> args; // after argv[0]
    bool sessionBus = false;       // GLib programs that want a D-Bus session
};

// Bare has no program, so asking for it throws; startWindowManager returns before it gets here.
Recipe recipeFor(WindowManager wm)
{
    switch (wm) {
    case WindowManager::Bare:
        break;
    case WindowManager::Openbox:
        return {"openbox", "openbox", {"--sm-disable"}};
    case WindowManager::Fluxbox:
        return {"fluxbox", "fluxbox", {}};
    case WindowManager::IceWM:
        return {"icewm", "icewm", {}};
    // xfwm4 reads its settings through xfconfd, which D-Bus starts on demand; without a bus it
    // gives up after a long wait and exits.
    case WindowManager::Xfwm4:
        return {"xfwm4", "xfwm4", {"--compositor=off", "--sm-client-disable"}, true};
    case WindowManager::Xfwm4Compositing:
        return {"xfwm4", "xfwm4", {"--compositor=on", "--sm-client-disable"}, true};
    case WindowManager::Fvwm:
        return {"fvwm", "fvwm", {}};
    case WindowManager::Metacity:
        return {"metacity", "metacity", {"--sm-disable"}, true};
    case WindowManager::Mutter:
        return {"mutter", "mutter", {"--x11", "--replace", "--sm-disable"}, true};
    }
    throw std::logic_error("no program for that window manager");
}

} // namespace

void XvfbServer::startWindowManager(std::chrono::milliseconds timeout)
{
    startWindowManager(WindowManager::Openbox, timeout);
}

// Makes the environment for the bus, the window manager and the compositor, and creates the
// folders it names. Calling it again is fine, as folders that exist are left alone.
std::vector<std::string> XvfbServer::sessionEnvironment()
{
    const fs::path home = sessionHome();
    for (const char* sub : {".config", ".local/share", ".cache", ".fvwm"})
        fs::create_directories(home / sub);
    fs::create_directories(home / "runtime");
    // The XDG rules demand that only the owner can access this folder, and some programs refuse it
    // otherwise.
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env = baseEnvironment(home);
    env.push_back("DISPLAY=" + display_);
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    // GSettings in memory: Debian's defaults, and nothing read from or written to dconf.
    env.push_back("GSETTINGS_BACKEND=memory");
    // No accessibility bus: it would be one more process to start and stop for nothing.
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("GTK_A11Y=none");
    env.push_back("FVWM_USERDIR=" + (home / ".fvwm").string());
    // Without a bus of ours, none at all: GLib would otherwise try to start one (dbus-launch).
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (busAddress_.empty() ? "disabled:" : busAddress_));
    return env;
}

// A D-Bus session of the server's own, listening on a socket in its folder, so the window
// manager neither finds the user's session nor starts one of its own (dbus-launch).
void XvfbServer::startSessionBus(std::chrono::milliseconds timeout)
{
    if (busPid_ > 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(errnoText("pipe2"));
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    Launch s;
    s.path = systemExecutable("dbus-daemon", "dbus-daemon");
    s.argv = {"dbus-daemon",      "--session",
              "--nofork",         "--nopidfile",
              "--nosyslog",       "--address=unix:path=" + (dir_ / "session-bus").string(),
              "--print-address=3"};
    // busAddress_ is still empty at this point, so the daemon itself is told that there is no bus;
    // programs started afterwards get the real address.
    s.env = sessionEnvironment();
    s.cwd = sessionHome();
    s.out = s.err = dir_ / "dbus.log";
    s.passFd = writeEnd.get();
    busPid_ = spawn(s);
    writeEnd.reset();
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (address.empty() || address.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{readEnd.get(), POLLIN, 0};
        // With no time left r is 0 without a poll. A timeout, a failed poll and end of file all
        // lead to n <= 0 and the failure below.
        const int r = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (r < 0 && errno == EINTR)
            continue;
        char buf[256];
        const ssize_t n = r > 0 ? ::read(readEnd.get(), buf, sizeof buf) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            stopProcess(busPid_, 3s);
            // Reset before the throw, or the next call would take the bus for a running one and
            // return at once.
            busPid_ = -1;
            throw std::runtime_error("the session bus did not start\n" +
                                     readFile(dir_ / "dbus.log"));
        }
        address.append(buf, std::size_t(n));
    }
    address.pop_back();
    busAddress_ = address;
}

// Returns once wm is usable: it has announced itself, has managed a probe window and holds the
// compositing selection exactly if composites says so. The stages share one deadline. If one
// fails, the window manager and its bus are stopped and the exception carries the log. Asking for
// the one that already runs does nothing, while asking for another throws.
void XvfbServer::startWindowManager(WindowManager wm, std::chrono::milliseconds timeout)
{
    if (wm == WindowManager::Bare)
        return;
    if (wmPid_ > 0) {
        if (wm == wm_)
            return;
        throw std::logic_error(std::string("a window manager runs already: ") + nameOf(wm_));
    }
    const Recipe recipe = recipeFor(wm);
    const fs::path program = systemExecutable(recipe.program, recipe.package);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // What remains of the timeout, never below zero. waitFor tests once even with zero, so a stage
    // that is already satisfied still passes.
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    // Has to come before sessionEnvironment, which writes the address of the bus into the
    // environment.
    if (recipe.sessionBus)
        startSessionBus(left());

    std::vector<std::string> env = sessionEnvironment(); // makes the home's folders too
    auto writeConfig = [](const fs::path& file, std::string_view text) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file);
        out << text;
        // Text may sit in the buffer until the flush, so only its result tells whether the file
        // was written.
        if (!out.flush())
            throw std::runtime_error("cannot write " + file.string());
    };
    if (wm == WindowManager::Fluxbox) {
        // Debian's style asks fbsetbg for a wallpaper; with no image viewer installed it puts
        // up an xmessage window about it, one more window on the test's desktop. An overlay
        // (fluxbox keeps a file that is there already) turns the wallpaper off.
        writeConfig(sessionHome() / ".fluxbox/overlay", "background: none\n");
    }
    if (wm == WindowManager::Fvwm) {
        // Debian's default configuration as a new user gets it, without the banner it shows
        // for a few seconds at start: an override-redirect window in the middle of the screen.
        writeConfig(sessionHome() / ".fvwm/config", "Read /usr/share/fvwm2/default-config/config\n"
                                                    "DestroyFunc StartFunction\n"
                                                    "AddToFunc StartFunction\n"
                                                    "+ I Test (Init) InitBackground\n"
                                                    "+ I Module FvwmButtons RightPanel\n"
                                                    "+ I Module FvwmEvent EventNewDesk\n");
    }
    Launch s;
    s.path = program;
    s.argv = {recipe.program};
    s.argv.insert(s.argv.end(), recipe.args.begin(), recipe.args.end());
    s.env = std::move(env);
    s.cwd = sessionHome();
    // Kept after the window manager stops, so that windowManagerLog still works then.
    wmLog_ = s.out = s.err = dir_ / (std::string(recipe.program) + ".log");
    wmPid_ = spawn(s);
    wm_ = wm;

    XClient x(display_);
    Display* d = x.display();
    const Atom check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const Atom wmState = x.atom("WM_STATE");
    bool wmExited = false;
    // Remembers the end, because programEnded reaps the process and its pid must not be used after
    // that.
    auto exited = [&] { return wmExited = wmExited || programEnded(wmPid_); };
    std::string failure;

    // EWMH: the root names a window that names itself; a stale root property alone means no WM.
    const bool announced = kv::e2e::waitFor(
        [&] {
            if (exited())
                return true;
            // The window named by the root can vanish between the two reads. The error then counts
            // as not ready yet.
            ErrorTrap trap(d);
            auto w = windowProperty(d, x.root(), check);
            const bool ok = w && windowProperty(d, *w, check) == w;
            return trap.error() == 0 && ok;
        },
        left());
    if (!announced)
        failure = "it set no valid _NET_SUPPORTING_WM_CHECK";
    // Some (openbox) announce themselves before they have finished starting, and a window
    // mapped in that gap stays unmapped for good (its MapRequest is never answered). So a WM is
    // ready only once it has managed a probe window; a probe it ignored is replaced.
    bool managed = false;
    while (announced && !managed && !exited() && left().count() > 0) {
        const Window probe = XCreateSimpleWindow(d, x.root(), 0, 0, 8, 8, 0, 0, 0);
        XStoreName(d, probe, "kurovane-e2e-wm-probe");
        XMapWindow(d, probe);
        XSync(d, False);
        // A probe gets 250 ms or what is left, whichever is less. The wait also succeeds when the
        // process ends, so wmExited has to turn that case into not managed.
        managed =
            kv::e2e::waitFor([&] { return exited() || getProperty(d, probe, wmState).has_value(); },
                             std::min(left(), std::chrono::milliseconds(250))) &&
            !wmExited;
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    if (announced && !managed && failure.empty())
        failure = "it did not manage a probe window (no WM_STATE)";
    // The compositing ones take the selection once their compositor runs; the others must not
    // hold it, or the tests would not be running what they say.
    auto ownsCm = [&] {
        // Comparing the process tells this window manager from another client that holds the
        // selection.
        const WindowId owner = x.selectionOwner("_NET_WM_CM_S0");
        return owner != 0 && x.windowOwnerPid(owner) == wmPid_;
    };
    if (managed && composites(wm) &&
        !kv::e2e::waitFor([&] { return exited() || ownsCm(); }, left()))
        failure = "it did not take _NET_WM_CM_S0";
    if (managed && !composites(wm) && ownsCm())
        failure = "it composites (owns _NET_WM_CM_S0), which it should not";
    // Comes last, so that a process that has ended is named as the cause, in place of the symptom
    // an earlier stage noted.
    if (exited())
        failure = "it ended";
    if (!failure.empty()) {
        // It has been reaped already, and with -1 stopWindowManager sends no signal to a pid that
        // may belong to another process.
        if (wmExited)
            wmPid_ = -1;
        stopWindowManager();
        throw std::runtime_error(std::string(nameOf(wm)) + " did not take the root of " + display_ +
                                 ": " + failure + "\n--- its log ---\n" + readFile(wmLog_));
    }
}

// Stops the window manager before the bus it may depend on. Steps whose process is not running do
// nothing, so it can be called at any time. Clearing the address makes sessionEnvironment switch
// the bus off for programs started later.
void XvfbServer::stopWindowManager()
{
    stopProcess(wmPid_, 3s);
    wmPid_ = -1;
    wm_ = WindowManager::Bare;
    stopProcess(busPid_, 3s);
    busPid_ = -1;
    busAddress_.clear();
}

std::string XvfbServer::windowManagerLog() const
{
    return wmLog_.empty() ? std::string() : readFile(wmLog_);
}

// Returns once c itself owns the compositing selection. It can run beside a window manager or
// without one. Unlike startWindowManager, it throws if one runs already, even the same one.
void XvfbServer::startCompositor(CompositingManager c, std::chrono::milliseconds timeout)
{
    if (cmPid_ > 0)
        throw std::logic_error("a compositing manager runs already");
    Launch s;
    s.env = sessionEnvironment();
    s.cwd = sessionHome();
    if (c == CompositingManager::Picom) {
        // An empty file of ours, so neither ~/.config/picom.conf nor /etc/xdg/picom.conf
        // decides what it does; xrender, as Xvfb's GLX is software only.
        const fs::path config = sessionHome() / "picom.conf";
        std::ofstream(config).flush();
        s.path = systemExecutable("picom", "picom");
        s.argv = {"picom", "--config", config.string(), "--backend", "xrender"};
    } else {
        s.path = systemExecutable("xcompmgr", "xcompmgr");
        s.argv = {"xcompmgr"};
    }
    cmLog_ = s.out = s.err = dir_ / (std::string(nameOf(c)) + ".log");
    cmPid_ = spawn(s);

    // Owned by the compositor itself: a compositing window manager may hold it already, and
    // then the compositor gives up.
    XClient x(display_);
    bool ended = false;
    const bool owned = kv::e2e::waitFor(
        [&] {
            ended = ended || programEnded(cmPid_);
            const WindowId owner = x.selectionOwner("_NET_WM_CM_S0");
            return ended || (owner != 0 && x.windowOwnerPid(owner) == cmPid_);
        },
        timeout);
    // The wait also ends with true when the process has ended, so owned alone does not mean
    // success.
    if (!owned || ended) {
        if (ended)
            cmPid_ = -1;
        stopCompositor();
        throw std::runtime_error(std::string(nameOf(c)) + " did not take _NET_WM_CM_S0 on " +
                                 display_ + (ended ? " (it ended)" : "") + "\n--- its log ---\n" +
                                 readFile(cmLog_));
    }
}

void XvfbServer::stopCompositor()
{
    stopProcess(cmPid_, 3s);
    cmPid_ = -1;
}

std::string XvfbServer::compositorLog() const
{
    return cmLog_.empty() ? std::string() : readFile(cmLog_);
}

std::string XvfbServer::logText() const
{
    return readFile(dir_ / "xvfb.log");
}

// =============================================================================================
// GameProcess

std::ostream& operator<<(std::ostream& os, const ExitStatus& s)
{
    if (s.exited)
        return os << "exit code " << s.code;
    // Null for a number that is not a known signal.
    const char* name = ::sigdescr_np(s.signal);
    return os << "signal " << s.signal << " (" << (name ? name : "?") << ")";
}

fs::path defaultGameBinary()
{
    return KUROVANE_BINARY;
}

// Runs a copy of the binary in a folder of its own, so the INI beside it belongs to this object
// and the build folder stays untouched. Nothing runs until start is called.
GameProcess::GameProcess(std::string display, fs::path binary) : display_(std::move(display))
{
    if (binary.empty() || !fs::is_regular_file(binary))
        throw std::runtime_error("game binary not found: '" + binary.string() +
                                 "' (build the kurovane target first)");
    dir_ = makeTempDir("kurovane-game-");
    appDir_ = dir_ / "app";
    home_ = dir_ / "home";
    runtime_ = dir_ / "runtime";
    fs::create_directory(appDir_);
    fs::create_directory(home_);
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(binary, executable(), fs::copy_options::overwrite_existing);
    fs::permissions(executable(), fs::perms::owner_all, fs::perm_options::add);
}

// SIGKILL also ends a game that stopWhileIdle has left stopped, where SIGTERM would stay pending.
// The game is reaped before its folder is removed; with keep_ the folder stays.
GameProcess::~GameProcess()
{
    if (running()) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (!keep_) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// Replaces the whole file. The text may still be in the buffer after the write, so the result of
// the flush decides.
void GameProcess::writeIni(std::string_view text)
{
    std::ofstream out(iniPath(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + iniPath().string());
}

// Empty means there is no file, which differs from a file with nothing in it.
std::optional<std::string> GameProcess::iniText() const
{
    if (!fs::exists(iniPath()))
        return std::nullopt;
    return readFile(iniPath());
}

// Takes effect at the next start and wins over the values that start sets itself.
void GameProcess::setEnv(std::string name, std::string value)
{
    env_[std::move(name)] = std::move(value);
}

// Can be called again after the game has ended; the folders stay, so a second run finds what the
// first one wrote, but the logs start anew. The end has to be noticed first, by running or
// waitForExit, or the game still counts as running.
void GameProcess::start(const std::vector<std::string>& args)
{
    if (pid_ > 0 && !status_)
        throw std::runtime_error("the game is already running");
    std::map<std::string, std::string> env{
        {"PATH", envOr("PATH", "/usr/local/bin:/usr/bin:/bin")},
        {"HOME", home_.string()},
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"LANG", "C.UTF-8"},
        {"DISPLAY", display_},
    };
    // A sanitizer build of the game must obey the same options as the test run (leak checks
    // off), or every run would end in a leak report and a non-zero exit code.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(name))
            env[name] = v;
    // Applied last so that the test's values win. The map leaves one value per name, where a plain
    // list could hold the same variable twice.
    for (const auto& [k, v] : env_)
        env[k] = v;
    Launch s;
    s.path = executable();
    s.argv = {executable().string()};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    for (const auto& [k, v] : env)
        s.env.push_back(k + "=" + v);
    // Not the executable's folder: a game that looked for its INI in the working directory
    // instead of beside itself must fail the tests.
    s.cwd = home_;
    s.out = dir_ / "stdout.log";
    s.err = dir_ / "stderr.log";
    pid_ = spawn(s);
    // Cleared only now: if spawn throws, pid_ and status_ still describe the run before.
    status_.reset();
}

// Stores the status once and keeps pid_, so a pid without a status means running. Without block it
// returns at once if the game has not ended. A game stopped by a signal does not count as ended,
// as waitpid reports that only on request.
void GameProcess::reap(bool block)
{
    if (pid_ <= 0 || status_)
        return;
    int st = 0;
    pid_t r;
    do
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != pid_)
        return;
    // An exit with code 3 gives exited, code 3 and signal 0; a SIGSEGV gives not exited, code 0
    // and signal 11.
    ExitStatus s;
    s.exited = WIFEXITED(st);
    s.code = s.exited ? WEXITSTATUS(st) : 0;
    s.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    status_ = s;
}

// Collects a game that has just ended, so a zombie does not count as running. kill relies on this:
// until it is reaped, the pid cannot go to another process.
bool GameProcess::running()
{
    reap(false);
    return pid_ > 0 && !status_;
}

void GameProcess::kill(int signal)
{
    if (running())
        ::kill(pid_, signal);
}

// Empty if the game still runs at the timeout; it is left running.
std::optional<ExitStatus> GameProcess::waitForExit(std::chrono::milliseconds timeout)
{
    kv::e2e::waitFor([&] { return !running(); }, timeout);
    return status_;
}

// Resident memory in kB. strtol skips the blanks after the label and stops at the unit, so "VmRSS:
// 5124 kB" gives 5124.
std::optional<long> GameProcess::rssKb() const
{
    if (pid_ <= 0 || status_)
        return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return std::nullopt; // a zombie has no memory left to report
}

// User plus system time since the start of the process, in clock ticks. The difference of two
// readings tells how busy the game was in between.
std::optional<long long> GameProcess::cpuTicks() const
{
    if (pid_ <= 0 || status_)
        return std::nullopt;
    const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
    // The command name may hold spaces and parentheses; the fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    long long utime = 0, stime = 0;
    // The pid is field 1 and the name field 2, so the first word after the name is 3. That puts
    // utime at 14 and stime at 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) { // state is field 3
        if (i == 14)
            utime = std::stoll(field);
        else if (i == 15)
            stime = std::stoll(field);
    }
    // If the line ended before field 15, the failed read shows here and no partial sum is
    // returned.
    if (!fields)
        return std::nullopt;
    return utime + stime;
}

std::string GameProcess::stdoutText() const
{
    return readFile(dir_ / "stdout.log");
}
std::string GameProcess::stderrText() const
{
    return readFile(dir_ / "stderr.log");
}

// =============================================================================================
// Holding the game still

std::vector<std::string> mainThreadSyscall(pid_t pid)
{
    // For a thread blocked in a system call the file holds the call number, six arguments in hex,
    // the stack pointer and the program counter. A running thread gives the single word running,
    // and a file that cannot be read gives no words.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

namespace {

// The state letter comes one blank after the last parenthesis: in "12 (game) T 1" close is 8 and
// text[10] is T.
bool stopped(pid_t pid)
{
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

} // namespace

// On true the game is stopped while its main thread waits in a polling call on at least two
// descriptors, and the caller has to send SIGCONT to let it go on. After 500 tries without such a
// moment it returns false and leaves the game running.
bool stopWhileIdle(GameProcess& game)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        game.kill(SIGSTOP);
        if (!waitFor([&] { return stopped(game.pid()); }, 5s))
            return false;
        // Read only once the stop has taken effect, as a running thread could leave the call
        // between the look and the signal.
        const auto call = mainThreadSyscall(game.pid());
        const bool polling = call.size() >= 3 && (call[0] == "7" || call[0] == "271");
        // call[0] is the number of the call, so call[2] is its second argument, the count of
        // descriptors, in hex.
        if (polling && std::strtoul(call[2].c_str(), nullptr, 16) >= 2)
            return true;
        game.kill(SIGCONT);
        // Lets the game run for 3 to 13 ms before the next try. The changing length keeps the
        // tries from falling into step with a timer and meeting the same busy moment each time.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + attempt % 11));
    }
    return false;
}

} // namespace kv::e2e
