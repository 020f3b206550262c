#include "os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

namespace kv::platform::os {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes it now, saying whether the close went well (a write may fail only here).
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

FileTime timeOf(const struct stat& st)
{
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Up to `limit` bytes from the descriptor's position; nothing when a read fails.
std::optional<std::string> readUpTo(int fd, std::size_t limit)
{
    std::string out;
    char buffer[64 * 1024];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool flushToDisk(int fd)
{
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

// The path of a save's copy: the target's, a dot and letters.
std::string copyName(const std::string& target)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = target + '.';
    for (std::size_t i = 0; i < kSaveCopyLetters; ++i)
        name += kLetters[pick(random)];
    return name;
}

constexpr int kNameAttempts = 16;

// The file a link leads to, through up to 128 links; the path itself when it is no link (or
// the links go round), as a save's target.
fs::path followLinks(const fs::path& path)
{
    fs::path at = path;
    std::error_code ec;
    for (int depth = 0; depth < 128; ++depth) {
        if (!fs::is_symlink(fs::symlink_status(at, ec)))
            return at;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec)
            return at;
        at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
    }
    return path;
}

// The folder a new file beside `target` goes into, for O_TMPFILE.
std::string folderOf(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// A new file in the target's folder with no name yet, where the system has them (Linux's
// O_TMPFILE, through /proc), so that a save killed before it is complete leaves nothing
// behind. -1 with errno set when it cannot be made; EOPNOTSUPP when the system or the
// file system has no such files.
int unnamedFileBeside(const std::string& target, mode_t mode)
{
#if defined(O_TMPFILE)
    if (::access("/proc/self/fd", F_OK) == 0) {
        const int fd = ::open(folderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
            return fd;
    }
#else
    (void)target;
    (void)mode;
#endif
    errno = EOPNOTSUPP;
    return -1;
}

// Gives the unnamed file `fd` the name `name`; false (errno EEXIST) when the name is taken.
bool nameUnnamedFile(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The unnamed file, complete and on the disk, in the target's place: named as the target
// outright when there is none, else as a copy that is then renamed over it.
bool putUnnamedInPlace(int fd, const std::string& target)
{
    if (nameUnnamedFile(fd, target))
        return true;
    if (errno != EEXIST)
        return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string copy = copyName(target);
        if (nameUnnamedFile(fd, copy)) {
            if (::rename(copy.c_str(), target.c_str()) == 0)
                return true;
            ::unlink(copy.c_str());
            return false;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

std::optional<std::string> readRegularFile(const fs::path& path, std::size_t limit)
{
    // Non-blocking, so that a pipe in the file's place is turned down instead of waited on.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return readUpTo(fd.get(), limit);
}

bool replaceFile(const fs::path& path, std::string_view bytes)
{
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || ::access(path.c_str(), W_OK) != 0))
        return false;
    const std::string target = followLinks(path).string();
    // Private until it has the old file's permissions; a new file gets the usual ones.
    const mode_t mode = exists ? 0600 : 0666;

    Fd unnamed(unnamedFileBeside(target, mode));
    if (unnamed.valid()) {
        if (exists)
            ::fchmod(unnamed.get(), existing.st_mode & 0777);
        return writeAll(unnamed.get(), bytes) && flushToDisk(unnamed.get()) &&
               putUnnamedInPlace(unnamed.get(), target) && unnamed.close();
    }
    if (errno != EOPNOTSUPP)
        return false;

    // No unnamed files here: the copy is named from the start.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string copy = copyName(target);
        Fd fd(::open(copy.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (exists)
            ::fchmod(fd.get(), existing.st_mode & 0777);
        if (writeAll(fd.get(), bytes) && flushToDisk(fd.get()) && fd.close() &&
            ::rename(copy.c_str(), target.c_str()) == 0)
            return true;
        ::unlink(copy.c_str());
        return false;
    }
    return false;
}

bool canWrite(const fs::path& path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

std::optional<FileTime> modifiedTime(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return timeOf(st);
}

std::optional<OwnFile> readOwnFile(const fs::path& path, std::size_t limit)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1 || st.st_size < 0 ||
        static_cast<std::uintmax_t>(st.st_size) > limit)
        return std::nullopt;
    auto bytes = readUpTo(fd.get(), limit + 1);
    if (!bytes || bytes->size() != static_cast<std::size_t>(st.st_size))
        return std::nullopt;
    return OwnFile{std::move(*bytes), timeOf(st)};
}

bool renameOver(const fs::path& from, const fs::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const fs::path& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::string_view textLineEnd()
{
    return "\n";
}

fs::path executablePath()
{
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec)
        exe = fs::read_symlink("/proc/self/exe", ec);
    return exe;
}

fs::path userConfigFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/')
        return configHome;
    // As Qt took the home folder: $HOME laid out plainly, "/" when it is not set.
    const char* home = std::getenv("HOME");
    fs::path base = home && home[0] ? fs::path(home).lexically_normal() : fs::path("/");
    if (!base.has_filename() && base != base.root_path())
        base = base.parent_path();
    return base / ".config";
}

} // namespace kv::platform::os
