// Pictures of the platform's own type: the game's XPM pictures read without Qt (sizes and
// pixels the files spell out), text that is no XPM image giving nothing, the numbers that
// tell pictures apart, and the parts copied out of them.
#include "platform/picture.h"
#include "xpm_pictures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kv::platform::argb;
using kv::platform::Picture;
using kv::platform::Rect;
using kv::platform::Size;

constexpr std::uint32_t kMagenta = 0xFFFF00FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kDarkRed = 0xFF800000;
constexpr std::uint32_t kTransparent = 0x00000000;

std::optional<Picture> read(const std::vector<const char*>& lines)
{
    return Picture::fromXpm(lines);
}

TEST(PictureFromXpm, ReadsEveryPictureOfTheGameAtItsSize)
{
    const Size sizes[] = {{13, 14}, {13, 14}, {16, 16}, {62, 17}, {11, 17}};
    for (int id = 0; id < 5; ++id) {
        const auto picture = Picture::fromXpm(kv::assets::spriteXpm(id));
        ASSERT_TRUE(picture) << "picture " << id;
        EXPECT_EQ(picture->size(), sizes[id]) << "picture " << id;
        EXPECT_EQ(picture->pixels().size(), std::size_t(sizes[id].width * sizes[id].height));
        // Every pixel is opaque: the sprites are clipped by their shapes, not by alpha.
        for (std::uint32_t p : picture->pixels())
            ASSERT_EQ(p >> 24, 0xFFu) << "picture " << id;
    }
    EXPECT_TRUE(kv::assets::spriteXpm(5).empty());
    EXPECT_TRUE(kv::assets::spriteXpm(-1).empty());

    const auto panel = Picture::fromXpm(kv::assets::panelXpm());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), (Size{139, 40}));
    const auto icon = Picture::fromXpm(kv::assets::iconXpm());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (Size{32, 32}));
}

TEST(PictureFromXpm, GivesTheColoursTheMonstersFileSpellsOut)
{
    // picture0.xpm: ". c #FF00FF", "D c #800000", "K c #000000", "R c #FF0000", "W c #FFFFFF";
    // row 1 "....R..R.....", row 5 ".RDRDWWDDDR..", row 6 "..RDWKKWDRR..".
    const auto monster = Picture::fromXpm(kv::assets::spriteXpm(0));
    ASSERT_TRUE(monster);
    EXPECT_EQ(monster->pixel(0, 0), kMagenta);
    EXPECT_EQ(monster->pixel(12, 13), kMagenta);
    EXPECT_EQ(monster->pixel(4, 1), kRed);
    EXPECT_EQ(monster->pixel(5, 1), kMagenta);
    EXPECT_EQ(monster->pixel(7, 1), kRed);
    EXPECT_EQ(monster->pixel(2, 5), kDarkRed);
    EXPECT_EQ(monster->pixel(5, 5), kWhite);
    EXPECT_EQ(monster->pixel(5, 6), kBlack);
    EXPECT_EQ(monster->pixel(6, 6), kBlack);
    EXPECT_EQ(monster->pixel(10, 6), kRed);
    // Row after row from the top.
    EXPECT_EQ(monster->pixels()[std::size_t(6 * 13 + 5)], kBlack);
}

TEST(PictureFromXpm, ReadsNoneAsTransparent)
{
    // icon.xpm: "  c None" for the background round the star.
    const auto icon = Picture::fromXpm(kv::assets::iconXpm());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixel(0, 0), kTransparent);
    std::set<std::uint32_t> colours(icon->pixels().begin(), icon->pixels().end());
    EXPECT_TRUE(colours.count(kTransparent));
    EXPECT_GE(colours.size(), 2u);
}

TEST(PictureFromXpm, ReadsTwoCharactersAPixelAndTheColoursWritten)
{
    const auto p = read({"3 2 4 2", "aa c #FF0000", "ab c None", "b. c #0f0", "   g #000000FFFFFF",
                         "aaabb.", "  aaab"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), (Size{3, 2}));
    EXPECT_EQ(p->pixel(0, 0), kRed);
    EXPECT_EQ(p->pixel(1, 0), kTransparent);
    EXPECT_EQ(p->pixel(2, 0), argb(255, 0, 255, 0));
    // 16 bits a channel, rounded to 8: 0x00FF of 0xFFFF is 1 of 255.
    EXPECT_EQ(p->pixel(0, 1), argb(255, 0, 1, 255));
    EXPECT_EQ(p->pixel(1, 1), kRed);
    EXPECT_EQ(p->pixel(2, 1), kTransparent);

    // A hot spot after the values; a mono colour beside the colour; names of the simplest;
    // 12 bits a channel; the alpha channel ImageMagick writes, left out.
    const auto q = read({"5 1 5 1 0 0", "x c #102030 m white", "y m black c white",
                         "z s background g4 #808080", "w c #FFF000800", "v c #FF000080", "xyzwv"});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->pixel(0, 0), argb(255, 0x10, 0x20, 0x30));
    EXPECT_EQ(q->pixel(1, 0), kWhite);
    EXPECT_EQ(q->pixel(2, 0), argb(255, 0x80, 0x80, 0x80));
    EXPECT_EQ(q->pixel(3, 0), argb(255, 0xFF, 0x00, 0x80));
    EXPECT_EQ(q->pixel(4, 0), kRed);
}

TEST(PictureFromXpm, GivesNothingForTextThatIsNoXpmImage)
{
    const std::vector<std::vector<const char*>> broken = {
        {},
        {""},
        {"2 1 1"},                                       // no characters a pixel
        {"2 1 1 1"},                                     // no colours, no rows
        {"2 1 1 1", ". c #FFFFFF"},                      // no rows
        {"x 1 1 1", ". c #FFFFFF", ".."},                // not a number
        {"-2 1 1 1", ". c #FFFFFF", ".."},               // a sign
        {"0 1 1 1", ". c #FFFFFF", ""},                  // no width
        {"2 0 1 1", ". c #FFFFFF"},                      // no height
        {"2 1 0 1", ".."},                               // no colours
        {"2 1 1 3", "... c #FFFFFF", "......"},          // three characters a pixel
        {"99999 99999 1 1", ". c #FFFFFF", ".."},        // larger than any picture here
        {"2 1 1 1", ". c #FFFFF", ".."},                 // five digits
        {"2 1 1 1", ". c #", ".."},                      // no digits
        {"2 1 1 1", ". s name", ".."},                   // a name, no colour
        {"2 1 1 1", ". c #GGFFFF", ".."},                // not hexadecimal
        {"2 1 1 1", ". c chartreuse", ".."},             // a name not known
        {"2 1 1 1", ". c", ".."},                        // no colour
        {"2 1 1 1", ". q #FFFFFF", ".."},                // no such key
        {"2 1 1 1", ".c #FFFFFF", ".."},                 // no blank after the pixel
        {"2 1 1 1", ". c #FFFFFF", "."},                 // a row too short
        {"2 1 1 1", ". c #FFFFFF", "..."},               // a row too long
        {"2 1 1 1", ". c #FFFFFF", ".x"},                // a pixel of no colour
        {"2 1 2 1", ". c #FFFFFF", ". c #000000", ".."}, // one pixel, two colours
        {"2 2 1 1", ". c #FFFFFF", ".."},                // a row missing
        {"2 1 1 1", nullptr, ".."},                      // no line
        {"2 1 1 1", ". c #FFFFFF", nullptr},
        {nullptr},
    };
    for (const auto& lines : broken) {
        std::string text;
        for (const char* l : lines)
            text += std::string("\"") + (l ? l : "(null)") + "\" ";
        EXPECT_FALSE(read(lines)) << text;
    }
}

TEST(Picture, EachMadeHasANumberOfItsOwnAndCopiesShareIt)
{
    const Picture none;
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.id(), 0u);
    EXPECT_TRUE(none.pixels().empty());

    const auto a = Picture::fromXpm(kv::assets::spriteXpm(0));
    const auto b = Picture::fromXpm(kv::assets::spriteXpm(0));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id(), 0u);
    EXPECT_NE(a->id(), b->id()); // the same pixels, another picture
    const Picture copy = *a;
    EXPECT_EQ(copy.id(), a->id());
    EXPECT_EQ(copy.pixels().data(), a->pixels().data());
    const Picture made({2, 1}, {kRed, kWhite});
    EXPECT_FALSE(made.isNull());
    EXPECT_GT(made.id(), b->id());
    EXPECT_EQ(made.pixel(1, 0), kWhite);
}

TEST(Picture, NumbersStayApartWhenPicturesAreMadeOnSeveralThreads)
{
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<std::uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kEach; ++i)
                ids[std::size_t(t)].push_back(Picture({1, 1}, {kRed}).id());
        });
    for (std::thread& t : threads)
        t.join();
    std::set<std::uint64_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(all.count(0), 0u);
}

TEST(Picture, CopiedIsThePartWithinTheAreaAsANewPicture)
{
    const auto monster = Picture::fromXpm(kv::assets::spriteXpm(0));
    ASSERT_TRUE(monster);
    const Picture eye = monster->copied({4, 5, 4, 3});
    EXPECT_EQ(eye.size(), (Size{4, 3}));
    EXPECT_NE(eye.id(), monster->id());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(eye.pixel(x, y), monster->pixel(x + 4, y + 5)) << x << ',' << y;

    // An area reaching past the picture gives the part inside it; one outside, nothing.
    const Picture corner = monster->copied({10, 12, 10, 10});
    EXPECT_EQ(corner.size(), (Size{3, 2}));
    EXPECT_EQ(corner.pixel(2, 1), monster->pixel(12, 13));
    EXPECT_TRUE(monster->copied({20, 0, 4, 4}).isNull());
    EXPECT_TRUE(monster->copied({2, 2, 0, 4}).isNull());
    EXPECT_TRUE(Picture().copied({0, 0, 4, 4}).isNull());
    const Picture whole = monster->copied({0, 0, 13, 14});
    EXPECT_TRUE(std::equal(whole.pixels().begin(), whole.pixels().end(), monster->pixels().begin(),
                           monster->pixels().end()));
}

} // namespace
