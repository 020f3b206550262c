#pragma once
// The profile (INI) file: sections in brackets and key=value lines. Section and key names match
// without regard to letter case (ASCII), the first match wins, and every line that is not
// changed is kept exactly as it stood, line endings included. Texts are bytes (std::string).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

class ProfileText {
public:
    // lineEnd: what the lines that a text without line ends of its own gets end with.
    explicit ProfileText(std::string_view bytes = {}, std::string_view lineEnd = "\n");

    // The value of key in section, blanks around it removed, cut at a NUL byte.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Replaces the key's value, or adds the key at the end of its section, or adds the section
    // at the end of the text.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    std::string bytes() const;
    // Whether this text is what setting one key to a new value makes of `before`: what one
    // save writes over that profile.
    bool isOneSaveOf(const ProfileText& before) const;

private:
    struct Line {
        std::string text;   // without its line ending
        std::string ending; // "\n", "\r\n" or "" for a last line without one
        bool operator==(const Line&) const = default;
    };
    int findSection(std::string_view section) const;
    int findKey(int sectionLine, std::string_view key) const;
    std::string newline() const;

    std::string bom_;
    std::vector<Line> lines_;
    std::string lineEnd_;
};

// Reads one value; a missing or unreadable file, section or key gives an empty text.
std::string readProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key);
// Stores one value, replacing the file atomically so that it always holds either the old or
// the new content. Returns false when the file could not be written.
bool writeProfileString(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::string_view value);

// A save killed after its new copy was complete but before the copy replaced the profile leaves
// that copy beside it, named as a save names its copy (os::replaceFile): the profile's name, a
// dot and six letters. Such a copy is taken for a save of ours only when it is a regular file
// of this user's with no other name, written no earlier than the profile, and holds exactly
// what one save makes of the profile as it is now: one key set to a new value. The newest of
// them finishes its save and replaces the profile, so that a best score it holds is not lost;
// any other is removed. Every other file is left alone.
void finishInterruptedSaves(const std::filesystem::path& path);

// Starts a profile file that does not exist yet as a copy of another (its folder made as
// needed). False when `from` is no readable profile or `to` cannot be written.
bool startProfileFrom(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace kv::platform
