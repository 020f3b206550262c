#pragma once
// The operating system beneath the profile file and the program's folder: the few file and
// process services that differ between systems. One implementation per system, the build
// choosing one: os_posix.cpp (Linux and other POSIX systems), os_win32.cpp (Windows, through
// the wide API). Paths travel as std::filesystem::path, bytes as std::string.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform::os {

// A save writes its new content into a file beside the target, named as the target, a dot and
// this many letters (A-Z, a-z), before that file replaces the target.
inline constexpr std::size_t kSaveCopyLetters = 6;

// When a file was last changed, in the system's own ticks: only for comparing with another.
struct FileTime {
    std::int64_t ticks = 0;
    auto operator<=>(const FileTime&) const = default;
};

// At most `limit` bytes from the start of a regular file (links followed). Nothing when the
// path names no regular file, or the file cannot be opened or read.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

// Gives the file `bytes` as its whole content so that, whatever happens, it holds either its
// old or its new content: the new content goes into a file in the same folder (named as
// kSaveCopyLetters says), flushed to the disk, which then takes the file's name. A link is
// followed to the file it names. False, with the old file as it was, when the path is a
// folder, an existing file that this process may not write, or the save fails.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes);

// Whether this process may write the file, or make files in the folder.
bool canWrite(const std::filesystem::path& path);

// When the file (links followed) was last changed; nothing when it cannot be looked at.
std::optional<FileTime> modifiedTime(const std::filesystem::path& path);

struct OwnFile {
    std::string bytes;
    FileTime modified;
};
// The whole file, when it is a regular file of this user's with no other name and at most
// `limit` bytes long, read through a handle that cannot have followed a link. POSIX: opened
// with O_NOFOLLOW, owned by the effective user, one link. Windows: no reparse point, a disk
// file that is no folder, one link.
std::optional<OwnFile> readOwnFile(const std::filesystem::path& path, std::size_t limit);

// Gives `from` the name `to`, replacing whatever had that name, in one step.
bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one name of a file (never a folder).
bool removeFile(const std::filesystem::path& path);

// The line end of the system's text files, which a profile written anew takes: "\r\n" on
// Windows, as its own profile functions write them, "\n" elsewhere.
std::string_view textLineEnd();

// The running executable, as the system names it.
std::filesystem::path executablePath();

// The folder that holds a user's settings. POSIX: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config. Windows: %APPDATA% when it is an absolute path, else the user's
// roaming application data folder as the shell knows it.
std::filesystem::path userConfigFolder();

} // namespace kv::platform::os
