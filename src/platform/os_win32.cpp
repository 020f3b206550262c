/*
 * Does the file and process services through the wide Windows API, reporting failure by an empty
 * or false result and not by exceptions of its own. Files are opened into a scoped handle, and the
 * checks on type, size and links are made on that open handle, so they concern the very file that
 * is then read. A save writes a fresh copy beside the target, flushes and closes it, then moves it
 * over the target; that order keeps the old content in place until the new is complete.
 */
#include "os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The known folders' identifiers are defined here, so that no GUID library need be linked.
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <random>

namespace kv::platform::os {

namespace fs = std::filesystem;

namespace {

// Closes the handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (valid())
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    // Both values count as no handle: CreateFileW reports failure with INVALID_HANDLE_VALUE, other
    // calls with null.
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    // Closes it now, saying whether the close went well.
    bool close()
    {
        // The member is cleared before closing, so the destructor cannot close the same handle
        // again.
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

// Lets other processes go on reading, writing, renaming or deleting a file while it is open here;
// without write sharing, opening a file that someone else is writing would fail.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Tries for a random name that is not taken yet; any other error ends the loop at once.
constexpr int kNameAttempts = 16;

FileTime timeOf(const FILETIME& t)
{
    // The two halves make one 64-bit count; the high half must be widened before the shift or its
    // bits would be lost.
    return {static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime)};
}

std::uint64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Up to `limit` bytes from the handle's position; nothing when a read fails.
std::optional<std::string> readUpTo(HANDLE h, std::size_t limit)
{
    std::string out;
    char buffer[64 * 1024];
    while (out.size() < limit) {
        // Capped by what is still allowed: with a limit of 100000 the first read asks for 65536
        // bytes, the next for at most 34464.
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - out.size()));
        DWORD got = 0;
        if (!::ReadFile(h, buffer, want, &got, nullptr))
            return std::nullopt;
        // A successful read of 0 bytes is the end of the file, so a shorter file is no failure.
        if (got == 0)
            break;
        out.append(buffer, got);
    }
    return out;
}

bool writeAll(HANDLE h, std::string_view bytes)
{
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so longer content goes out in pieces of at most 1 GiB.
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1024 * 1024 * 1024));
        DWORD put = 0;
        // A write that succeeds with 0 bytes counts as failure, as the loop would otherwise never
        // end.
        if (!::WriteFile(h, bytes.data(), want, &put, nullptr) || put == 0)
            return false;
        bytes.remove_prefix(put);
    }
    return true;
}

std::wstring letters()
{
    static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // One generator per thread, so concurrent saves need no lock.
    thread_local std::mt19937 random{std::random_device{}()};
    // The bounds are inclusive and the array ends in a null: 53 elements less 2 gives 51, the
    // index of 'z'.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
    std::wstring out;
    for (std::size_t i = 0; i < kSaveCopyLetters; ++i)
        out += kLetters[pick(random)];
    return out;
}

// The folder may be written when a file can be made in it: a folder's attributes say nothing
// about that (Program Files is no read-only folder), its access list does. The file made is
// removed by the system when it is closed, or when the process dies.
bool canMakeFilesIn(const fs::path& folder)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path probe =
            folder /
            (L".kurovane-probe-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + letters());
        // CREATE_NEW refuses a name in use, so delete-on-close can only ever remove the probe
        // itself.
        Handle h(::CreateFileW(
            probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (h.valid())
            return true;
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

bool canWriteFile(const fs::path& file)
{
    // Opening for writing asks the system for the real answer, access list and read-only attribute
    // included. OPEN_EXISTING neither creates nor truncates, so the content stays untouched.
    Handle h(::CreateFileW(file.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.valid();
}

} // namespace

std::optional<std::string> readRegularFile(const fs::path& path, std::size_t limit)
{
    Handle h(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // The type check turns down devices and pipes, which can be opened by a path as well.
    if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return readUpTo(h.get(), limit);
}

bool replaceFile(const fs::path& path, std::string_view bytes)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !canWriteFile(path)))
        return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // In the target's own folder, so the final move is a rename within one volume.
        const std::wstring copy = path.native() + L'.' + letters();
        Handle h(::CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            if (::GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return false;
        }
        // Flushed before the move, so that the target's name is not given to content still waiting
        // in the cache.
        const bool written = writeAll(h.get(), bytes) && ::FlushFileBuffers(h.get());
        // The close stands first so that it happens even after a failed write: the copy was opened
        // without sharing, and neither the move nor the deletion would succeed while it is open.
        if (h.close() && written &&
            ::MoveFileExW(copy.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        ::DeleteFileW(copy.c_str());
        return false;
    }
    return false;
}

bool canWrite(const fs::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? canMakeFilesIn(path) : canWriteFile(path);
}

std::optional<FileTime> modifiedTime(const fs::path& path)
{
    // Backup semantics let a folder be opened too, as stat() looks at one.
    Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info))
        return std::nullopt;
    return timeOf(info.ftLastWriteTime);
}

std::optional<OwnFile> readOwnFile(const fs::path& path, std::size_t limit)
{
    // Opens a link itself instead of what it points to, so that the attribute check below can see
    // the reparse point and refuse it.
    Handle h(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.nNumberOfLinks != 1 || sizeOf(info) > limit)
        return std::nullopt;
    // One byte beyond the limit is asked for, to notice a file that grew after its size was taken:
    // with a size and limit of 10, an 11th byte makes the sizes differ and nothing is returned.
    auto bytes = readUpTo(h.get(), limit + 1);
    if (!bytes || bytes->size() != sizeOf(info))
        return std::nullopt;
    return OwnFile{std::move(*bytes), timeOf(info.ftLastWriteTime)};
}

bool renameOver(const fs::path& from, const fs::path& to)
{
    // Without leave to copy, a move to another volume fails instead of turning into a copy that is
    // not one step.
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const fs::path& path)
{
    return ::DeleteFileW(path.c_str()) != 0;
}

std::string_view textLineEnd()
{
    return "\r\n";
}

fs::path executablePath()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (got == 0)
            return {};
        // A result as long as the buffer means the name was cut off, so the buffer doubles (260,
        // 520, ...) until there is room to spare.
        if (got < name.size()) {
            name.resize(got);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

fs::path userConfigFolder()
{
    const DWORD needed = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    // The size includes the closing null: 0 means the variable is not set, 1 that it is empty.
    if (needed > 1) {
        std::wstring value(needed, L'\0');
        const DWORD got = ::GetEnvironmentVariableW(L"APPDATA", value.data(), needed);
        // On success the second call returns the length without the null. If the variable grew in
        // between, the value is dropped; an empty path is not absolute, so the shell is asked
        // instead.
        value.resize(got < needed ? got : 0);
        if (fs::path(value).is_absolute())
            return value;
    }
    // The shell allocates this string and the caller must free it whether or not the call
    // succeeds; the path takes its own copy first. If the call fails, the result is an empty path.
    PWSTR folder = nullptr;
    fs::path out;
    if (SUCCEEDED(
            ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        out = folder;
    ::CoTaskMemFree(folder);
    return out;
}

} // namespace kv::platform::os
