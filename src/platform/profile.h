#pragma once
// The profile (INI) file: sections in brackets and key=value lines. Section and key names match
// without regard to letter case, the first match wins, and every line that is not changed is
// kept exactly as it stood, line endings included.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kv::platform {

class ProfileText {
public:
    explicit ProfileText(const QByteArray& bytes = {});

    // The value of key in section, blanks around it removed, cut at a NUL byte.
    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    // Replaces the key's value, or adds the key at the end of its section, or adds the section
    // at the end of the text.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    QByteArray bytes() const;
    // Whether this text is what setting one key to a new value makes of `before`: what one
    // save writes over that profile.
    bool isOneSaveOf(const ProfileText& before) const;

private:
    struct Line {
        QByteArray text;   // without its line ending
        QByteArray ending; // "\n", "\r\n" or "" for a last line without one
        bool operator==(const Line&) const = default;
    };
    int findSection(const QByteArray& section) const;
    int findKey(int sectionLine, const QByteArray& key) const;
    QByteArray newline() const;

    QByteArray bom_;
    std::vector<Line> lines_;
};

// Reads one value; a missing or unreadable file, section or key gives an empty text.
QByteArray readProfileString(const QString& path, const QByteArray& section, const QByteArray& key);
// Stores one value, replacing the file atomically so that it always holds either the old or
// the new content. Returns false when the file could not be written.
bool writeProfileString(const QString& path, const QByteArray& section, const QByteArray& key,
                        const QByteArray& value);

// A save killed after its new copy was complete but before the copy replaced the profile leaves
// that copy beside it, named as Qt names a save's temporary file: the profile's name, a dot and
// six letters. Such a copy is taken for a save of ours only when it is a regular file of this
// user's with no other name, written no earlier than the profile, and holds exactly what one
// save makes of the profile as it is now: one key set to a new value. The newest of them
// finishes its save and replaces the profile, so that a best score it holds is not lost; any
// other is removed. Every other file is left alone.
void finishInterruptedSaves(const QString& path);

// Starts a profile file that does not exist yet as a copy of another (its folder made as
// needed). False when `from` is no readable profile or `to` cannot be written.
bool startProfileFrom(const QString& from, const QString& to);

} // namespace kv::platform
