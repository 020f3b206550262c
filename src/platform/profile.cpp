#include "profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace kv::platform {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
// Bigger than any profile the game writes by far; reading stops there instead of swallowing
// whatever huge file happens to lie in its place.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;

QByteArray trimmed(const QByteArray& text)
{
    int begin = 0, end = static_cast<int>(text.size());
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a "[section]" line, or nothing when the line is no section header.
std::optional<QByteArray> sectionName(const QByteArray& line)
{
    const QByteArray t = trimmed(line);
    if (!t.startsWith('['))
        return std::nullopt;
    const int close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmed(t.mid(1, close - 1));
}

} // namespace

ProfileText::ProfileText(const QByteArray& bytes)
{
    QByteArray text = bytes;
    if (text.startsWith(kBom)) {
        bom_ = kBom;
        text.remove(0, 3);
    }
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype nl = text.indexOf('\n', start);
        if (nl < 0) {
            lines_.push_back({text.mid(start), {}});
            break;
        }
        QByteArray line = text.mid(start, nl - start);
        QByteArray ending = "\n";
        if (line.endsWith('\r')) {
            line.chop(1);
            ending = "\r\n";
        }
        lines_.push_back({line, ending});
        start = nl + 1;
    }
}

int ProfileText::findSection(const QByteArray& section) const
{
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const auto name = sectionName(lines_[i].text);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

int ProfileText::findKey(int sectionLine, const QByteArray& key) const
{
    for (int i = sectionLine + 1; i < static_cast<int>(lines_.size()); ++i) {
        const QByteArray& text = lines_[i].text;
        if (sectionName(text))
            break;
        const int eq = text.indexOf('=');
        if (eq < 0)
            continue;
        if (sameName(trimmed(text.left(eq)), key))
            return i;
    }
    return -1;
}

std::optional<QByteArray> ProfileText::value(const QByteArray& section, const QByteArray& key) const
{
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    const QByteArray& text = lines_[k].text;
    QByteArray v = text.mid(text.indexOf('=') + 1);
    const int nul = v.indexOf('\0');
    if (nul >= 0)
        v.truncate(nul);
    return trimmed(v);
}

QByteArray ProfileText::newline() const
{
    for (const Line& l : lines_)
        if (!l.ending.isEmpty())
            return l.ending;
    return "\n";
}

void ProfileText::setValue(const QByteArray& section, const QByteArray& key,
                           const QByteArray& value)
{
    const QByteArray nl = newline();
    const QByteArray entry = key + '=' + value;
    // A last line without an ending gets one before anything is added after it.
    auto endLast = [&] {
        if (!lines_.empty() && lines_.back().ending.isEmpty())
            lines_.back().ending = nl;
    };
    const int s = findSection(section);
    if (s < 0) {
        endLast();
        lines_.push_back({'[' + section + ']', nl});
        lines_.push_back({entry, nl});
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        lines_[k].text = entry;
        return;
    }
    // After the last non-blank line of the section, so that blank separators stay below it.
    int insertAt = s + 1;
    for (int i = s + 1; i < static_cast<int>(lines_.size()) && !sectionName(lines_[i].text); ++i)
        if (!trimmed(lines_[i].text).isEmpty())
            insertAt = i + 1;
    if (insertAt == static_cast<int>(lines_.size()))
        endLast();
    lines_.insert(lines_.begin() + insertAt, Line{entry, nl});
}

QByteArray ProfileText::bytes() const
{
    QByteArray out = bom_;
    for (const Line& l : lines_)
        out += l.text + l.ending;
    return out;
}

bool ProfileText::isOneSaveOf(const ProfileText& before) const
{
    if (bom_ != before.bom_ || bytes() == before.bytes())
        return false;
    // The key's line is the last one of this text that differs from `before`, between the
    // lines the two share at their start and at their end.
    const std::vector<Line>& was = before.lines_;
    const std::vector<Line>& is = lines_;
    std::size_t same = 0;
    while (same < was.size() && same < is.size() && was[same] == is[same])
        ++same;
    std::size_t tail = 0;
    while (tail < was.size() - same && tail < is.size() - same &&
           was[was.size() - 1 - tail] == is[is.size() - 1 - tail])
        ++tail;
    if (is.size() == same + tail)
        return false;
    const int keyLine = static_cast<int>(is.size() - tail) - 1;
    const QByteArray& entry = is[keyLine].text;
    const int eq = entry.indexOf('=');
    if (eq <= 0)
        return false;
    std::optional<QByteArray> section;
    for (int i = keyLine - 1; i >= 0 && !section; --i)
        section = sectionName(is[i].text);
    if (!section)
        return false;
    ProfileText redone = before;
    redone.setValue(*section, entry.left(eq), entry.mid(eq + 1));
    return redone.bytes() == bytes();
}

namespace {

std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(kMaxProfileBytes);
}

// The whole profile, or nothing when it cannot be read or is larger than a profile can be, so
// that what is written back from it never lost the lines past the limit.
std::optional<QByteArray> readAllOf(const QString& path)
{
    if (QFileInfo(path).size() > kMaxProfileBytes)
        return std::nullopt;
    return readWhole(path);
}

// Replaces the file with `bytes` at once: the old file stays whole until the new one is.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QByteArray readProfileString(const QString& path, const QByteArray& section, const QByteArray& key)
{
    const auto bytes = readWhole(path);
    if (!bytes)
        return {};
    return ProfileText(*bytes).value(section, key).value_or(QByteArray());
}

bool writeProfileString(const QString& path, const QByteArray& section, const QByteArray& key,
                        const QByteArray& value)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return false;
    QByteArray old;
    if (info.exists()) {
        const auto bytes = readAllOf(path);
        // A file that exists but cannot be read is left alone rather than replaced by a file
        // that lost every other line.
        if (!bytes)
            return false;
        old = *bytes;
    }
    ProfileText text(old);
    text.setValue(section, key, value);
    return writeWhole(path, text.bytes());
}

namespace {

struct Copy {
    QString path;
    QByteArray bytes;
    timespec modified{};
};

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The file, when it is a regular file of this user's with no other name, changed no earlier
// than `notBefore`, read through a descriptor that cannot have followed a link.
std::optional<Copy> copyOfOurs(const QString& path, const timespec& notBefore)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<Copy> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_nlink == 1 && st.st_size <= kMaxProfileBytes && !before(st.st_mtim, notBefore)) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(kMaxProfileBytes + 1);
            if (bytes.size() == st.st_size)
                out = Copy{path, bytes, st.st_mtim};
        }
    }
    ::close(fd);
    return out;
}

} // namespace

void finishInterruptedSaves(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray now;
    timespec saved{};
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        const auto bytes = readAllOf(path);
        if (!bytes)
            return;
        now = *bytes;
        saved = st.st_mtim;
    }
    const ProfileText profile(now);
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QRegularExpression copyName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z]{6}")));
    std::vector<Copy> ours;
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
        if (!copyName.match(name).hasMatch())
            continue;
        auto copy = copyOfOurs(folder.filePath(name), saved);
        if (copy && ProfileText(copy->bytes).isOneSaveOf(profile))
            ours.push_back(std::move(*copy));
    }
    if (ours.empty())
        return;
    const auto newest =
        std::max_element(ours.begin(), ours.end(), [](const Copy& a, const Copy& b) {
            return before(a.modified, b.modified);
        });
    for (auto it = ours.begin(); it != ours.end(); ++it) {
        const QByteArray name = QFile::encodeName(it->path);
        if (it == newest)
            ::rename(name.constData(), target.constData());
        else
            ::unlink(name.constData());
    }
}

bool startProfileFrom(const QString& from, const QString& to)
{
    const auto bytes = readAllOf(from);
    if (!bytes || QFileInfo::exists(to) || !QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    return writeWhole(to, *bytes);
}

} // namespace kv::platform
