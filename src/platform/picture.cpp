// Pictures of the platform's own type, in the standard library alone (no window system's
// header), and the reading of the XPM images the game's pictures are kept in.
#include "picture.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace kv::platform {

namespace {

// Every picture made takes the next number; 0 is no picture's.
std::uint64_t nextPictureId()
{
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// The sides an XPM image may have here: the game's are well below; the bound keeps a damaged
// values line from asking for gigabytes.
constexpr int kMaxSide = 1 << 14;

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// The words of a line, split at blanks.
class Words {
public:
    explicit Words(std::string_view text) : rest_(text) {}
    // The next word; empty when there are no more.
    std::string_view next()
    {
        std::size_t b = 0;
        while (b < rest_.size() && isSpace(rest_[b]))
            ++b;
        std::size_t e = b;
        while (e < rest_.size() && !isSpace(rest_[e]))
            ++e;
        const std::string_view word = rest_.substr(b, e - b);
        rest_.remove_prefix(e);
        return word;
    }

private:
    std::string_view rest_;
};

// A whole number of at most 9 digits, no sign.
std::optional<int> number(std::string_view word)
{
    if (word.empty() || word.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A colour's value as XPM writes it: "None", or "#" and 1 to 4 hexadecimal digits a channel,
// or one of a few names. Channels of more than 8 bits are rounded to 8 as Qt's XPM reader rounds
// them (the nearest of 256 levels); a fourth channel, which ImageMagick writes for alpha, is
// left out as Qt leaves it out.
std::optional<std::uint32_t> colourValue(std::string_view value)
{
    if (equalsIgnoringCase(value, "none"))
        return 0x00000000u;
    if (equalsIgnoringCase(value, "black"))
        return 0xFF000000u;
    if (equalsIgnoringCase(value, "white"))
        return 0xFFFFFFFFu;
    if (value.empty() || value.front() != '#')
        return std::nullopt;
    std::size_t count = value.size() - 1;
    if (count % 3 != 0 && count % 4 == 0)
        count = count / 4 * 3;
    if (count == 0 || count % 3 != 0 || count > 12)
        return std::nullopt;
    const std::size_t digits = count / 3;
    std::uint32_t rgb = 0;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        unsigned v = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const int d = hexDigit(value[1 + channel * digits + i]);
            if (d < 0)
                return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
        }
        // The channel as 16 bits, each digit pattern repeated (#F00 is #FFFF00000000), then
        // rounded to 8.
        const unsigned wide = digits == 1   ? v * 0x1111
                              : digits == 2 ? v * 0x101
                              : digits == 3 ? (v << 4) | (v >> 8)
                                            : v;
        rgb = (rgb << 8) | ((wide * 255 + 32767) / 65535);
    }
    return 0xFF000000u | rgb;
}

// The colour of one colour line after its pixel's characters: pairs of a key and a value. The
// colour ("c") counts, or else the grey ("g"), the four-level grey ("g4"), the mono one ("m"),
// in that order; a symbolic name ("s") is no colour.
std::optional<std::uint32_t> colourOfLine(std::string_view keysAndValues)
{
    constexpr std::string_view kKeys[] = {"c", "g", "g4", "m", "s"};
    std::optional<std::uint32_t> byKey[std::size(kKeys)];
    Words words(keysAndValues);
    bool any = false;
    for (std::string_view key = words.next(); !key.empty(); key = words.next()) {
        const std::string_view value = words.next();
        if (value.empty())
            return std::nullopt;
        const auto known = std::find(std::begin(kKeys), std::end(kKeys), key);
        if (known == std::end(kKeys))
            return std::nullopt;
        any = true;
        if (*known == "s")
            continue;
        const std::optional<std::uint32_t> v = colourValue(value);
        if (!v)
            return std::nullopt;
        byKey[std::size_t(known - std::begin(kKeys))] = v;
    }
    if (!any)
        return std::nullopt;
    for (const auto& v : byKey)
        if (v)
            return v;
    return std::nullopt;
}

} // namespace

Picture::Picture(Size size, std::vector<std::uint32_t> pixels)
    : size_(size), pixels_(std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels))),
      id_(nextPictureId())
{
}

std::span<const std::uint32_t> Picture::pixels() const
{
    if (!pixels_)
        return {};
    return *pixels_;
}

Picture Picture::copied(const Rect& area) const
{
    const Rect part = area.intersected(Rect({0, 0}, size_));
    if (part.isEmpty() || !pixels_)
        return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve(std::size_t(part.width) * std::size_t(part.height));
    for (int y = part.top(); y < part.bottom(); ++y) {
        const auto row = pixels_->begin() + std::ptrdiff_t(y) * width();
        pixels.insert(pixels.end(), row + part.left(), row + part.right());
    }
    return Picture(part.size(), std::move(pixels));
}

std::optional<Picture> Picture::fromXpm(std::span<const char* const> lines)
{
    if (lines.empty() || !lines[0])
        return std::nullopt;
    // "width height colours characters-a-pixel", perhaps a hot spot after them.
    Words values(lines[0]);
    const std::optional<int> width = number(values.next());
    const std::optional<int> height = number(values.next());
    const std::optional<int> colours = number(values.next());
    const std::optional<int> cpp = number(values.next());
    if (!width || !height || !colours || !cpp)
        return std::nullopt;
    if (*width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide || *colours < 1 ||
        (*cpp != 1 && *cpp != 2))
        return std::nullopt;
    if (lines.size() < 1 + std::size_t(*colours) + std::size_t(*height))
        return std::nullopt;
    const std::size_t chars = std::size_t(*cpp);

    // A pixel's characters, as a number: the first character, or the first and the second.
    auto keyOf = [chars](const char* at) {
        std::size_t key = static_cast<unsigned char>(at[0]);
        if (chars == 2)
            key = key * 256 + static_cast<unsigned char>(at[1]);
        return key;
    };
    constexpr std::uint64_t kUnset = ~std::uint64_t{0};
    // Each pixel's characters to its colour, by their number; unset for none.
    std::vector<std::uint64_t> table(chars == 1 ? 256 : 65536, kUnset);
    for (int i = 0; i < *colours; ++i) {
        const char* line = lines[1 + std::size_t(i)];
        if (!line || std::strlen(line) < chars + 1)
            return std::nullopt;
        for (std::size_t k = 0; k < chars; ++k)
            if (line[k] == '"' || line[k] == '\t')
                return std::nullopt;
        if (!isSpace(line[chars]))
            return std::nullopt;
        const std::optional<std::uint32_t> colour =
            colourOfLine(std::string_view(line + chars + 1));
        if (!colour)
            return std::nullopt;
        std::uint64_t& entry = table[keyOf(line)];
        if (entry != kUnset) // the same characters for two colours
            return std::nullopt;
        entry = *colour;
    }

    std::vector<std::uint32_t> pixels;
    pixels.reserve(std::size_t(*width) * std::size_t(*height));
    const std::size_t rowLength = std::size_t(*width) * chars;
    for (int y = 0; y < *height; ++y) {
        const char* row = lines[1 + std::size_t(*colours) + std::size_t(y)];
        if (!row || std::strlen(row) != rowLength)
            return std::nullopt;
        for (std::size_t x = 0; x < rowLength; x += chars) {
            const std::uint64_t colour = table[keyOf(row + x)];
            if (colour == kUnset)
                return std::nullopt;
            pixels.push_back(static_cast<std::uint32_t>(colour));
        }
    }
    return Picture({*width, *height}, std::move(pixels));
}

} // namespace kv::platform
