#pragma once
// Where the program lives and where its profile file goes.

#include <filesystem>

namespace kv::platform {

// The two ways of spelling a path that profilePathBeside knows: POSIX ('/' between names) and
// Windows ('\' or '/', a new one written '\').
enum class PathSystem { posix, windows };
#ifdef _WIN32
inline constexpr PathSystem kThisPathSystem = PathSystem::windows;
#else
inline constexpr PathSystem kThisPathSystem = PathSystem::posix;
#endif

// The profile file beside the executable: its folder, a separator unless the folder already
// ends in one (so a root such as "/" or "C:\" gets none), the executable's name without its
// extension (its last dot and what follows), then ".ini".
std::filesystem::path profilePathBeside(const std::filesystem::path& folder,
                                        const std::filesystem::path& executableName,
                                        PathSystem system = kThisPathSystem);
// The per-user place: kurovane/kurovane.ini in the user's settings folder (os.h says which).
std::filesystem::path userProfilePath();
// Chooses the file the game reads and writes: the one beside the executable when it (or,
// while it does not exist yet, its folder) can be written, else the per-user one.
std::filesystem::path chooseProfilePath(const std::filesystem::path& beside,
                                        const std::filesystem::path& user);

// The choice made once at start-up for this process (an empty path undoes it); until then, the
// same rule applied now.
std::filesystem::path profilePath();
void fixProfilePath(const std::filesystem::path& path);

// At start-up: chooses the profile file for this process, and settles what an earlier run left.
// When the per-user file is chosen and does not exist yet, it starts as a copy of a readable
// profile beside the program, so that the best score and the colour kept there carry over; a
// save that a kill interrupted beside the chosen file is finished or its copy removed.
void settleProfile();

} // namespace kv::platform
