/*
 * Decides which profile file this process reads and writes. settleProfile takes the choice from
 * profilePath, seeds the file where needed and stores the path in g_profilePath. While that path
 * is empty, profilePath works the choice out again on each call, so its answer can change with the
 * disk.
 */
#include "app.h"

#include "os.h"
#include "profile.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace kv::platform {

namespace fs = std::filesystem;

namespace {
fs::path g_profilePath;

// The folder a path is in, made absolute and laid out plainly (as "a/../b" is "b").
fs::path folderOf(const fs::path& path)
{
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal().parent_path();
}
} // namespace

fs::path profilePathBeside(const fs::path& folder, const fs::path& executableName,
                           PathSystem system)
{
    using Char = fs::path::value_type;
    // On POSIX a backslash is an ordinary character of a name, so it separates only under Windows
    // rules.
    auto separator = [system](Char c) {
        return c == '/' || (system == PathSystem::windows && c == '\\');
    };
    fs::path::string_type path = folder.native();
    if (path.empty() || !separator(path.back()))
        path += static_cast<Char>(system == PathSystem::windows ? '\\' : '/');
    fs::path::string_type name = executableName.native();
    const auto lastSeparator = std::find_if(name.rbegin(), name.rend(), separator);
    // base() points just past the last separator, so this cuts the folder part, or nothing if
    // there is no separator. "bin/game.x.exe" becomes "game.x.exe", then "game.x" below, and ends
    // as "game.x.ini".
    name.erase(name.begin(), lastSeparator.base());
    if (const auto dot = name.rfind(static_cast<Char>('.')); dot != name.npos)
        name.erase(dot);
    for (const char c : std::string_view(".ini"))
        name += static_cast<Char>(c);
    return path + name;
}

fs::path userProfilePath()
{
    return os::userConfigFolder() / "kurovane" / "kurovane.ini";
}

fs::path chooseProfilePath(const fs::path& beside, const fs::path& user)
{
    // Saves replace the file through a new file in its folder, so the folder must be writable
    // even when the file already exists.
    if (!os::canWrite(folderOf(beside)))
        return user;
    std::error_code ec;
    const fs::file_status status = fs::status(beside, ec);
    // A folder or other special file of that name also sends the choice to the user path.
    if (fs::exists(status))
        return fs::is_regular_file(status) && os::canWrite(beside) ? beside : user;
    return beside;
}

namespace {
fs::path besideTheProgram()
{
    const fs::path exe = os::executablePath();
    return profilePathBeside(folderOf(exe), exe.filename());
}
} // namespace

fs::path profilePath()
{
    if (!g_profilePath.empty())
        return g_profilePath;
    return chooseProfilePath(besideTheProgram(), userProfilePath());
}

void fixProfilePath(const fs::path& path)
{
    g_profilePath = path;
}

void settleProfile()
{
    const fs::path path = profilePath();
    const fs::path beside = besideTheProgram();
    std::error_code ec;
    // An existing file at the chosen path is left as it is; only a missing one is started from the
    // other.
    if (path.native() != beside.native() && !fs::exists(path, ec))
        startProfileFrom(beside, path);
    // From here on profilePath returns this path, whatever later changes on disk.
    fixProfilePath(path);
    finishInterruptedSaves(path);
}

} // namespace kv::platform
