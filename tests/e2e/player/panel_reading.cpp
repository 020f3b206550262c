/*
 * Reads the panel's numbers from screen pixels by comparing digit pictures, without knowing the
 * font. A label is cut into glyphs, and learn() stores what each digit looks like in each place
 * from numbers whose value is known. scoreShows() then compares the score label with those
 * pictures, so learn() comes first. Places count from the right, which lets the seconds and the
 * score share one table.
 */
#include "player/panel_reading.h"

#include "player/sprites.h"

#include <thread>

namespace kv::e2e {

// Cuts the label at columns without ink, left to right, and trims each piece to its inked rows. A
// label without ink gives an empty list.
std::vector<Image> glyphs(const Image& picture, const Rect& label)
{
    // Only the dark core of the strokes: the faint edges of neighbouring digits touch.
    auto ink = [&](int x, int y) {
        const Rgb c = picture.at(x, y);
        return c.r + c.g + c.b < 3 * 128;
    };
    auto inkedColumn = [&](int x) {
        for (int y = label.y; y < label.bottom(); ++y)
            if (ink(x, y))
                return true;
        return false;
    };
    std::vector<Image> out;
    for (int x = label.x; x < label.right();) {
        if (!inkedColumn(x)) {
            ++x;
            continue;
        }
        const int x0 = x;
        while (x < label.right() && inkedColumn(x))
            ++x;
        // The bounds start crossed over, so the first inked pixel sets both. The run has at least
        // one such pixel, and y1 ends one past the last inked row.
        int y0 = label.bottom(), y1 = label.y;
        for (int y = label.y; y < label.bottom(); ++y)
            for (int c = x0; c < x; ++c)
                if (ink(c, y)) {
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y + 1);
                }
        Image g;
        g.width = x - x0;
        g.height = y1 - y0;
        for (int y = y0; y < y1; ++y)
            for (int c = x0; c < x; ++c)
                g.pixels.push_back(picture.at(c, y));
        out.push_back(std::move(g));
    }
    return out;
}

// The match is exact, pixel for pixel, which is why callers compare only steady looks.
bool sameGlyph(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

Rect secondsLabelOnThePanel()
{
    // The height stops where the score begins, so no score digits get into the seconds.
    return {kPanelSeconds.x, kPanelSeconds.y, kPanelSeconds.w, kPanelScore.y - kPanelSeconds.y};
}

Rect scoreLabelOnThePanel()
{
    return {kPanelScore.x, kPanelScore.y, kPanelScore.w, kPanelScore.h - 1};
}

std::vector<Image> PanelDigits::steadyLook(XClient& x, const Rect& label)
{
    // A label read while it is being painted again, or while a sprite passes over it, is read
    // again.
    std::vector<Image> first;
    for (int attempt = 0; attempt < 50; ++attempt) {
        first = glyphs(x.grab(x.root(), kScorePanelArea), label);
        const std::vector<Image> again = glyphs(x.grab(x.root(), kScorePanelArea), label);
        bool alike = first.size() == again.size();
        for (std::size_t i = 0; alike && i < first.size(); ++i)
            alike = sameGlyph(first[i], again[i]);
        if (alike)
            break;
        std::this_thread::sleep_for(10ms);
    }
    // After 50 unequal pairs the last first look is returned all the same, so a caller must cope
    // with an unsteady reading.
    return first;
}

// Pairs glyphs with text from the right: for "120", place 0 learns 0, place 1 learns 2 and place 2
// learns 1. It refuses a glyph already known as another digit there, or a digit already known with
// another picture. Places handled before a refusal keep what they learned.
bool PanelDigits::teach(const std::vector<Image>& label, const std::string& text)
{
    if (label.size() != text.size() || label.size() > places_.size())
        return false;
    for (std::size_t p = 0; p < label.size(); ++p) {
        const Image& glyph = label[label.size() - 1 - p];
        const int digit = text[text.size() - 1 - p] - '0';
        Place& place = places_[p];
        for (int other = 0; other < 10; ++other) {
            const std::optional<Image>& known = place[static_cast<std::size_t>(other)];
            if (other != digit && known && sameGlyph(*known, glyph))
                return false;
        }
        std::optional<Image>& mine = place[static_cast<std::size_t>(digit)];
        if (!mine)
            mine = glyph;
        else if (!sameGlyph(*mine, glyph))
            return false;
    }
    return true;
}

bool PanelDigits::learn(XClient& x, std::chrono::milliseconds timeout)
{
    places_ = {};
    // Teaches 0 in six places, which the seconds' digits are then checked against too.
    if (!waitFor([&] { return teach(steadyLook(x, scoreLabelOnThePanel()), "000000"); }, timeout))
        return false;
    std::vector<Image> last;
    int shown = 0; // the seconds `last` shows; 0 before 120 was seen
    bool consistent = true;
    waitFor(
        [&] {
            std::vector<Image> now = steadyLook(x, secondsLabelOnThePanel());
            if (now.size() != 3)
                return false;
            // The last place changes with every step of the countdown.
            if (shown == 0 || !sameGlyph(now[2], last[2])) {
                // The first three-glyph look counts as 120, and each change of the last digit as
                // one step down. Going on to 110 shows place 0 all ten digits. A missed step is
                // caught: if 119 were skipped, the picture of 0 would come up at the count of 111
                // and teach() would refuse it.
                shown = shown == 0 ? 120 : shown - 1;
                consistent = teach(now, std::to_string(shown));
            }
            last = std::move(now);
            // A contradiction ends the wait early as well, so the return below tells it from
            // success.
            return !consistent || shown == 110;
        },
        timeout, 20ms);
    return consistent && shown == 110;
}

bool PanelDigits::scoreShows(XClient& x, int value, std::chrono::milliseconds timeout)
{
    std::string text = std::to_string(value);
    text.insert(0, static_cast<std::size_t>(std::max(0, kPlaces - int(text.size()))), '0');
    return waitFor(
        [&] {
            const std::vector<Image> label = steadyLook(x, scoreLabelOnThePanel());
            lastRead_.clear();
            bool shows = label.size() == text.size();
            for (std::size_t p = 0; p < label.size() && p < places_.size(); ++p) {
                const Image& glyph = label[label.size() - 1 - p];
                char read = '?';
                for (int d = 0; d < 10; ++d) {
                    const std::optional<Image>& known = places_[p][static_cast<std::size_t>(d)];
                    if (known && sameGlyph(*known, glyph))
                        read = static_cast<char>('0' + d);
                }
                lastRead_.insert(lastRead_.begin(), read);
                const char wanted = text.size() > p ? text[text.size() - 1 - p] : ' ';
                const bool knownThere =
                    wanted != ' ' && places_[p][static_cast<std::size_t>(wanted - '0')];
                // A place may not have learned every digit. Where only 0 is known and 5 is wanted,
                // an unknown glyph passes but a 0 does not.
                shows = shows && (read == wanted || (read == '?' && !knownThere));
            }
            return shows;
        },
        timeout, 20ms);
}

} // namespace kv::e2e
