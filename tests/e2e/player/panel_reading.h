// The score panel read as a player reads it: its labels cut into glyphs, and the ten digits'
// glyphs learnt from the seconds counting down after the start-up (120, 119, ... 110 end in
// each digit once), so that the score reads as a number whatever font the build draws it in.
#pragma once

#include "xharness.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kv::e2e {

// The inked columns of a label in a picture, cut into glyphs at the blank columns between them,
// each trimmed to its inked rows.
std::vector<Image> glyphs(const Image& picture, const Rect& label);
bool sameGlyph(const Image& a, const Image& b);

// The labels in a picture of the panel (kScorePanelArea): the seconds where the score does not
// reach, and the score above the panel's bottom edge. Label3 and Label4 have the same width
// and right alignment.
Rect secondsLabelOnThePanel();
Rect scoreLabelOnThePanel();

// The digits' glyphs by their place in a label, counted from the right: a label is right-aligned,
// and a digit may be drawn a little differently in each place (Qt places glyphs at fractions of
// a pixel). Learnt from the panel of a game just started: the score's six zeros, and the
// seconds from 120 to 110, whose last place shows each digit once.
class PanelDigits {
public:
    static constexpr int kPlaces = 6;

    // False when the panel does not show so in time, or a glyph stands for two digits.
    bool learn(XClient& x, std::chrono::milliseconds timeout);
    // Whether the score shows value (six digits with leading zeros) within the timeout: each
    // glyph is that digit's in its place where that one is known, and otherwise none of the
    // other digits known there.
    bool scoreShows(XClient& x, int value, std::chrono::milliseconds timeout = 3s);
    // The score's glyphs as read last, for failure messages: each digit, or ? for a glyph not
    // known in its place.
    const std::string& lastRead() const { return lastRead_; }

private:
    using Place = std::array<std::optional<Image>, 10>;
    // Teaches the glyphs of a label, rightmost first, the digits of text; false on a glyph
    // known as another digit, or a digit known as another glyph.
    bool teach(const std::vector<Image>& label, const std::string& text);
    std::vector<Image> steadyLook(XClient& x, const Rect& label);

    std::array<Place, kPlaces> places_;
    std::string lastRead_;
};

} // namespace kv::e2e
