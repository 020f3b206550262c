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

private:
    struct Line {
        QByteArray text;   // without its line ending
        QByteArray ending; // "\n", "\r\n" or "" for a last line without one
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

} // namespace kv::platform
