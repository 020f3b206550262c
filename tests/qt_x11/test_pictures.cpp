// The pictures compiled into the program: each sprite picture against the shape the toolkit
// clips it to, and the pictures' own looks (the design's pixel tables, the raised frames, the
// marker's glyph, the icon's star).
//
// A sprite is painted clipped to its shape and the window shows only the shape, so a picture
// pixel outside the shape is never seen and a shape pixel that is background in the picture
// shows magenta on the desktop. Both are caught here as a difference of pixel sets, drawn as an
// ASCII picture.

#include "kurovane_assets.h"
#include "support/named_cases.h"
#include "toolkit/shape_data.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kv::toolkit::builtInShapeData;
using kv::toolkit::RGNRect;

constexpr QRgb kMagenta = 0xFFFF00FF;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kTopEdge = 0xFFDFDFDF;  // 223, 223, 223
constexpr QRgb kLeftEdge = 0xFF808080; // 128, 128, 128

using Pixel = std::pair<int, int>; // x, y
using PixelSet = std::set<Pixel>;

QImage load(const QString& path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

PixelSet pixelsOfShape(int id)
{
    const auto& shape = builtInShapeData().at(id);
    PixelSet pixels;
    for (std::uint32_t i = 0; i < shape.rdh.nCount; ++i) {
        const RGNRect& r = shape.rects.at(i);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                pixels.insert({x, y});
    }
    return pixels;
}

PixelSet pixelsNotBackground(const QImage& image, QRgb background)
{
    PixelSet pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                pixels.insert({x, y});
    return pixels;
}

// '#' in both, '.' in neither, '+' drawn in the picture but outside the shape, '-' in the shape
// but background in the picture.
std::string drawDifference(QSize size, const PixelSet& shape, const PixelSet& picture)
{
    std::ostringstream out;
    out << "legend: # both, + picture only, - shape only\n";
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const bool inShape = shape.count({x, y}) != 0;
            const bool inPicture = picture.count({x, y}) != 0;
            out << (inShape && inPicture ? '#' : inShape ? '-' : inPicture ? '+' : '.');
        }
        out << '\n';
    }
    return out.str();
}

// A picture written with one letter per pixel; '?' marks a colour the legend does not know.
std::string drawWithLegend(const QImage& image, const std::map<char, QRgb>& legend)
{
    std::ostringstream out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            char letter = '?';
            for (const auto& [key, colour] : legend)
                if (colour == image.pixel(x, y) && letter == '?')
                    letter = key;
            out << letter;
        }
        out << '\n';
    }
    return out.str();
}

struct SpritePicture {
    const char* name;
    int shapeId;
    QSize size;
    QRgb background;
};

class SpritePictureTest : public testing::TestWithParam<SpritePicture> {};

TEST_P(SpritePictureTest, NonBackgroundPixelsAreExactlyTheShapeRectangles)
{
    const SpritePicture& p = GetParam();
    const QString path = kv::assets::spritePicturePath(p.shapeId);
    const QImage image = load(path);
    ASSERT_FALSE(image.isNull()) << "cannot read " << path.toStdString();
    ASSERT_EQ(image.size(), p.size);

    const PixelSet shape = pixelsOfShape(p.shapeId);
    const PixelSet picture = pixelsNotBackground(image, p.background);
    EXPECT_TRUE(shape == picture) << drawDifference(p.size, shape, picture);

    // The bound is what the window system is told the shape covers; it must be the picture's.
    int left = p.size.width(), top = p.size.height(), right = 0, bottom = 0;
    for (const auto& [x, y] : picture) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
    const RGNRect& bound = builtInShapeData().at(p.shapeId).rdh.rcBound;
    EXPECT_EQ((std::array{bound.left, bound.top, bound.right, bound.bottom}),
              (std::array{left, top, right, bottom}));
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInShapes, SpritePictureTest,
    testing::Values(SpritePicture{"RedMonster", kv::toolkit::kShapeMonster, {13, 14}, kMagenta},
                    SpritePicture{"BlueMonster", kv::toolkit::kShapeBlueMonster, {13, 14}, kWhite},
                    SpritePicture{"YinYangCursor", kv::toolkit::kShapeCursor, {16, 16}, kMagenta},
                    SpritePicture{"ScoreBanner", kv::toolkit::kShapeBanner, {62, 17}, kMagenta},
                    SpritePicture{"StartMarker", kv::toolkit::kShapeMarker, {11, 17}, kMagenta}),
    caseName<SpritePicture>);

TEST(SpritePictures, OnlyTheFiveBuiltInShapesHavePictures)
{
    EXPECT_TRUE(kv::assets::spritePicturePath(-1).isEmpty());
    EXPECT_TRUE(kv::assets::spritePicturePath(5).isEmpty());
    EXPECT_TRUE(kv::assets::spritePicturePath(kv::toolkit::kUserShapeBase).isEmpty());
}

// The two sprites always on screen, pixel by pixel as designed; the blue monster is the red one
// with other colours, so it is read from the same table through its own legend.
const std::vector<std::string> kMonsterTable = {
    ".............", "....R..R.....", "..RRDRRR..R..", ".RRRRDRRDR...", "..RDDRDDRR...",
    ".RDRDWWDDDR..", "..RDWKKWDRR..", ".DRDWKKWDDR..", "..DRDWWRDD...", "..DDRDRDR....",
    ".....DDRR....", ".............", ".............", ".............",
};
const std::vector<std::string> kYinYangTable = {
    "................", "......KKKK......", "....KKWWWKKK....", "...KWWWWWWKKK...",
    "..KWWWWKKWWKKK..", "..KWWWWKKWWKKK..", ".KWWWWWWWWWKKKK.", ".KWWWWWWWWKKKKK.",
    ".KWWWWKKKKKKKKK.", ".KWWWKKKKKKKKKK.", "..KWWKKWWKKKKK..", "..KWWKKWWKKKKK..",
    "...KWWKKKKKKK...", "....KKWKKKKK....", "......KKKK......", "................",
};

struct PixelTable {
    const char* name;
    int shapeId;
    const std::vector<std::string>* rows;
    std::map<char, QRgb> legend;
};

TEST(SpritePictures, MonstersAndCursorMatchTheirPixelTables)
{
    const std::vector<PixelTable> tables = {
        {"red monster",
         0,
         &kMonsterTable,
         {{'.', kMagenta}, {'R', 0xFFFF0000}, {'D', 0xFF800000}, {'W', kWhite}, {'K', kBlack}}},
        {"blue monster",
         1,
         &kMonsterTable,
         {{'.', kWhite}, {'R', 0xFF0000FF}, {'D', 0xFF00FFFF}, {'W', kWhite}, {'K', kBlack}}},
        {"yin-yang cursor", 2, &kYinYangTable, {{'.', kMagenta}, {'W', kWhite}, {'K', kBlack}}},
    };
    for (const PixelTable& t : tables) {
        SCOPED_TRACE(t.name);
        const QImage image = load(kv::assets::spritePicturePath(t.shapeId));
        const auto& rows = *t.rows;
        ASSERT_EQ(image.size(), QSize(int(rows[0].size()), int(rows.size())));
        std::ostringstream wrong;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != t.legend.at(rows[y][x]))
                    wrong << " (" << x << ", " << y << ") is #" << std::hex
                          << (image.pixel(x, y) & 0xFFFFFF) << std::dec << " not '" << rows[y][x]
                          << "'\n";
        EXPECT_TRUE(wrong.str().empty()) << wrong.str() << "the picture reads:\n"
                                         << drawWithLegend(image, t.legend);
    }
}

// A raised panel: light top edge, mid grey left edge, black right and bottom edges. Black owns
// the corners it touches and the left edge owns the top-left one, so the outline is unbroken.
QRgb raisedFrameColour(const QRect& frame, int x, int y)
{
    if (x == frame.right() || y == frame.bottom())
        return kBlack;
    if (x == frame.left())
        return kLeftEdge;
    if (y == frame.top())
        return kTopEdge;
    return kWhite;
}

struct RaisedPanel {
    const char* name;
    QString path;
    QSize size;
    QRect frame;
    bool plainFace; // the marker's face carries its glyph
};

TEST(RaisedPanels, EdgesAndFaceAreThoseOfARaisedWhitePanel)
{
    const std::vector<RaisedPanel> panels = {
        {"score banner", kv::assets::spritePicturePath(3), {62, 17}, {1, 1, 60, 15}, true},
        {"start marker", kv::assets::spritePicturePath(4), {11, 17}, {1, 1, 9, 15}, false},
        {"score panel background",
         kv::assets::panelPicturePath(),
         {139, 40},
         {0, 0, 139, 40},
         true},
    };
    const std::map<char, QRgb> legend = {
        {'.', kMagenta}, {' ', kWhite}, {'K', kBlack}, {'G', kLeftEdge}, {'L', kTopEdge}};
    for (const RaisedPanel& p : panels) {
        SCOPED_TRACE(p.name);
        const QImage image = load(p.path);
        ASSERT_FALSE(image.isNull()) << "cannot read " << p.path.toStdString();
        ASSERT_EQ(image.size(), p.size);
        int wrong = 0;
        for (int y = p.frame.top(); y <= p.frame.bottom(); ++y)
            for (int x = p.frame.left(); x <= p.frame.right(); ++x) {
                const bool onEdge = x == p.frame.left() || x == p.frame.right() ||
                                    y == p.frame.top() || y == p.frame.bottom();
                if ((onEdge || p.plainFace) &&
                    image.pixel(x, y) != raisedFrameColour(p.frame, x, y))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "legend: L top edge, G left edge, K black, ? other\n"
                            << drawWithLegend(image, legend);
    }
}

TEST(RaisedPanels, MarkerGlyphIsDarkUprightAndAntiAliasedGrey)
{
    const QImage image = load(kv::assets::spritePicturePath(kv::toolkit::kShapeMarker));
    ASSERT_EQ(image.size(), QSize(11, 17));
    const QRect face(2, 2, 7, 13); // inside the frame's edges

    std::set<int> greys;
    int left = face.right(), right = face.left(), top = face.bottom(), bottom = face.top();
    for (int y = face.top(); y <= face.bottom(); ++y)
        for (int x = face.left(); x <= face.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c))
                << "(" << x << ", " << y << ") is not a grey";
            if (c == kWhite)
                continue;
            greys.insert(qRed(c));
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    ASSERT_FALSE(greys.empty()) << "the marker has no glyph";
    EXPECT_LE(*greys.begin(), 64) << "the glyph is not dark";
    EXPECT_GE(greys.size(), 3u) << "the glyph's edges are not softened by in-between greys";
    EXPECT_GT(bottom - top, 2 * (right - left)) << "the glyph is not upright";
}

// The icon is a line star: five strokes whose crossings leave the middle open. Its centre is
// the centroid of its ink, which for a star of five equal strokes is the star's own centre.
TEST(ProgramIcon, IsABlackPentagramOnTransparency)
{
    const QImage image = load(kv::assets::iconPath());
    ASSERT_FALSE(image.isNull()) << "cannot read " << kv::assets::iconPath().toStdString();
    ASSERT_EQ(image.size(), QSize(32, 32));
    const std::map<char, QRgb> legend = {{'K', kBlack}, {'G', kLeftEdge}, {' ', 0}};
    const std::string drawn = drawWithLegend(image, legend);

    std::set<QRgb> colours;
    int unbalanced = 0; // pixels whose mirror image across the upright axis differs
    double sumX = 0, sumY = 0;
    int ink = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = image.pixel(x, y);
            ASSERT_TRUE(qAlpha(c) == 0 || qAlpha(c) == 255) << "(" << x << ", " << y << ")";
            if (image.pixel(31 - x, y) != c)
                ++unbalanced;
            if (qAlpha(c) == 0)
                continue;
            EXPECT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c))
                << "(" << x << ", " << y << ") is coloured";
            colours.insert(c);
            if (c == kBlack) {
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++ink;
            }
        }
    EXPECT_EQ(unbalanced, 0) << "the star does not stand upright and even\n" << drawn;
    EXPECT_LE(colours.size(), 15u) << "more than a 16-colour picture holds";
    for (const auto& [x, y] : std::vector<Pixel>{{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << "corner (" << x << ", " << y << ")";
    ASSERT_GT(ink, 0) << drawn;

    const double cx = sumX / ink, cy = sumY / ink;
    EXPECT_EQ(qAlpha(image.pixel(int(cx), int(cy))), 0) << "the middle is filled\n" << drawn;

    // Out along each point the ray meets black far from the centre; out along the notches
    // between the points it meets nothing past the strokes' crossings.
    const auto blackBeyond = [&](double degrees, double fromRadius) {
        const double a = degrees * std::numbers::pi / 180.0;
        for (double r = fromRadius; r < 16; r += 0.25) {
            const int x = int(std::floor(cx + r * std::cos(a)));
            const int y = int(std::floor(cy + r * std::sin(a)));
            if (x >= 0 && x < 32 && y >= 0 && y < 32 && image.pixel(x, y) == kBlack)
                return true;
        }
        return false;
    };
    for (int k = 0; k < 5; ++k) {
        const double point = -90.0 + 72.0 * k;
        EXPECT_TRUE(blackBeyond(point, 12.0)) << "no point at " << point << " degrees\n" << drawn;
        EXPECT_FALSE(blackBeyond(point + 36.0, 8.0))
            << "ink in the notch at " << point + 36.0 << " degrees\n"
            << drawn;
    }
}

} // namespace
