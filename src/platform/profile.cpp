#include "profile.h"

#include "os.h"

#include <algorithm>
#include <system_error>

namespace kv::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Bigger than any profile the game writes by far; reading stops there instead of swallowing
// whatever huge file happens to lie in its place.
constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

std::string_view trimmed(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The name of a "[section]" line, or nothing when the line is no section header.
std::optional<std::string_view> sectionName(std::string_view line)
{
    const std::string_view t = trimmed(line);
    if (!t.starts_with('['))
        return std::nullopt;
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimmed(t.substr(1, close - 1));
}

} // namespace

ProfileText::ProfileText(std::string_view text, std::string_view lineEnd) : lineEnd_(lineEnd)
{
    if (text.starts_with(kBom)) {
        bom_ = kBom;
        text.remove_prefix(kBom.size());
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines_.push_back({std::string(text.substr(start)), {}});
            break;
        }
        std::string_view line = text.substr(start, nl - start);
        const bool crlf = line.ends_with('\r');
        if (crlf)
            line.remove_suffix(1);
        lines_.push_back({std::string(line), crlf ? "\r\n" : "\n"});
        start = nl + 1;
    }
}

int ProfileText::findSection(std::string_view section) const
{
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const auto name = sectionName(lines_[i].text);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

int ProfileText::findKey(int sectionLine, std::string_view key) const
{
    for (int i = sectionLine + 1; i < static_cast<int>(lines_.size()); ++i) {
        const std::string_view text = lines_[i].text;
        if (sectionName(text))
            break;
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (sameName(trimmed(text.substr(0, eq)), key))
            return i;
    }
    return -1;
}

std::optional<std::string> ProfileText::value(std::string_view section, std::string_view key) const
{
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    const std::string_view text = lines_[k].text;
    std::string_view v = text.substr(text.find('=') + 1);
    v = v.substr(0, v.find('\0'));
    return std::string(trimmed(v));
}

std::string ProfileText::newline() const
{
    for (const Line& l : lines_)
        if (!l.ending.empty())
            return l.ending;
    return lineEnd_;
}

void ProfileText::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string nl = newline();
    const std::string entry = std::string(key) + '=' + std::string(value);
    // A last line without an ending gets one before anything is added after it.
    auto endLast = [&] {
        if (!lines_.empty() && lines_.back().ending.empty())
            lines_.back().ending = nl;
    };
    const int s = findSection(section);
    if (s < 0) {
        endLast();
        lines_.push_back({'[' + std::string(section) + ']', nl});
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
        if (!trimmed(lines_[i].text).empty())
            insertAt = i + 1;
    if (insertAt == static_cast<int>(lines_.size()))
        endLast();
    lines_.insert(lines_.begin() + insertAt, Line{entry, nl});
}

std::string ProfileText::bytes() const
{
    std::string out = bom_;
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
    const std::string_view entry = is[keyLine].text;
    const std::size_t eq = entry.find('=');
    if (eq == 0 || eq == std::string_view::npos)
        return false;
    std::optional<std::string_view> section;
    for (int i = keyLine - 1; i >= 0 && !section; --i)
        section = sectionName(is[i].text);
    if (!section)
        return false;
    ProfileText redone = before;
    redone.setValue(*section, entry.substr(0, eq), entry.substr(eq + 1));
    return redone.bytes() == bytes();
}

namespace {

std::optional<std::string> readWhole(const fs::path& path)
{
    return os::readRegularFile(path, kMaxProfileBytes);
}

// The whole profile, or nothing when it cannot be read or is larger than a profile can be, so
// that what is written back from it never lost the lines past the limit.
std::optional<std::string> readAllOf(const fs::path& path)
{
    auto bytes = os::readRegularFile(path, kMaxProfileBytes + 1);
    if (bytes && bytes->size() > kMaxProfileBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

std::string readProfileString(const fs::path& path, std::string_view section, std::string_view key)
{
    const auto bytes = readWhole(path);
    if (!bytes)
        return {};
    return ProfileText(*bytes).value(section, key).value_or(std::string());
}

bool writeProfileString(const fs::path& path, std::string_view section, std::string_view key,
                        std::string_view value)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return false;
    std::string old;
    if (fs::exists(status)) {
        auto bytes = readAllOf(path);
        // A file that exists but cannot be read is left alone rather than replaced by a file
        // that lost every other line.
        if (!bytes)
            return false;
        old = std::move(*bytes);
    }
    ProfileText text(old, os::textLineEnd());
    text.setValue(section, key, value);
    return os::replaceFile(path, text.bytes());
}

namespace {

struct Copy {
    fs::path path;
    os::OwnFile file;
};

// Whether `name` is `profile`'s name, a dot and the letters a save's copy gets.
bool isCopyName(const fs::path::string_type& name, const fs::path::string_type& profile)
{
    if (name.size() != profile.size() + 1 + os::kSaveCopyLetters ||
        name.compare(0, profile.size(), profile) != 0 || name[profile.size()] != '.')
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(profile.size()) + 1, name.end(),
                       [](auto c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The folder's entries named as copies of the profile, in the order of their names with
// letter case ignored (as they were listed before, which decides between two copies written
// at the same tick).
std::vector<fs::path> copyNamesBeside(const fs::path& profile)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(profile, ec).lexically_normal();
    if (ec)
        return {};
    const fs::path::string_type base = absolute.filename().native();
    std::vector<fs::path> out;
    for (fs::directory_iterator it(absolute.parent_path(), ec), end; !ec && it != end;
         it.increment(ec))
        if (isCopyName(it->path().filename().native(), base))
            out.push_back(it->path());
    auto folded = [](const fs::path& p) {
        fs::path::string_type name = p.filename().native();
        for (auto& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<fs::path::value_type>(c - 'A' + 'a');
        return std::pair(name, p.filename().native());
    };
    std::sort(out.begin(), out.end(),
              [&](const fs::path& a, const fs::path& b) { return folded(a) < folded(b); });
    return out;
}

} // namespace

void finishInterruptedSaves(const fs::path& path)
{
    std::string now;
    os::FileTime saved{};
    if (const auto modified = os::modifiedTime(path)) {
        auto bytes = readAllOf(path);
        if (!bytes)
            return;
        now = std::move(*bytes);
        saved = *modified;
    }
    // A save of a text without line ends gave it the system's.
    const ProfileText profile(now, os::textLineEnd());
    std::vector<Copy> ours;
    for (const fs::path& name : copyNamesBeside(path)) {
        auto file = os::readOwnFile(name, kMaxProfileBytes);
        if (file && file->modified >= saved && ProfileText(file->bytes).isOneSaveOf(profile))
            ours.push_back({name, std::move(*file)});
    }
    if (ours.empty())
        return;
    const auto newest =
        std::max_element(ours.begin(), ours.end(), [](const Copy& a, const Copy& b) {
            return a.file.modified < b.file.modified;
        });
    for (auto it = ours.begin(); it != ours.end(); ++it) {
        if (it == newest)
            os::renameOver(it->path, path);
        else
            os::removeFile(it->path);
    }
}

bool startProfileFrom(const fs::path& from, const fs::path& to)
{
    const auto bytes = readAllOf(from);
    std::error_code ec;
    if (!bytes || fs::exists(to, ec))
        return false;
    const fs::path folder = fs::absolute(to, ec).lexically_normal().parent_path();
    if (ec)
        return false;
    fs::create_directories(folder, ec);
    return !ec && os::replaceFile(to, *bytes);
}

} // namespace kv::platform
