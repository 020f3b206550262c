#pragma once
// Where the program lives and where its profile file goes.

#include <QString>

namespace kv::platform {

// The profile file beside the executable: its folder, a separator unless the folder already
// ends in one, the executable's name without its extension, then ".ini".
QString profilePathBeside(const QString& folder, const QString& executableName);
// The per-user place: $XDG_CONFIG_HOME/kurovane/kurovane.ini, else ~/.config/kurovane/...
QString userProfilePath();
// Chooses the file the game reads and writes: the one beside the executable when it (or,
// while it does not exist yet, its folder) can be written, else the per-user one.
QString chooseProfilePath(const QString& beside, const QString& user);

// The choice made once at start-up for this process; until then, the same rule applied now.
QString profilePath();
void fixProfilePath(const QString& path);

// At start-up: chooses the profile file for this process, and settles what an earlier run left.
// When the per-user file is chosen and does not exist yet, it starts as a copy of a readable
// profile beside the program, so that the best score and the colour kept there carry over; a
// save that a kill interrupted beside the chosen file is finished or its copy removed.
void settleProfile();

// Font names of the game's texts mapped to faces that Debian has (IPA, then Noto CJK).
void installFontSubstitutes();

} // namespace kv::platform
