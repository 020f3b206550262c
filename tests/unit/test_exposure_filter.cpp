// Which of the server's exposures the game may drop because its own paint, sent right after
// the shape that caused them, covers them already.
#include "platform/x11_surfaces.h"

#include <gtest/gtest.h>

namespace kv::platform::x11 {
namespace {

struct Case {
    const char* what;
    QRect rect;
    std::uint32_t sequence;
    bool dropped;
};

TEST(ExposureFilter, DropsOnlyWhatThePaintAfterTheSameShapeRequestCovers)
{
    // Two sprites painted after shape request 41, one of them in two bands.
    QRegion area(10, 10, 20, 20);
    area += QRect(40, 10, 10, 5);
    area += QRect(40, 15, 20, 5);
    const PaintedAfterShape painted{41, area, true};

    const Case cases[] = {
        {"inside one rectangle", QRect(12, 12, 5, 5), 41, true},
        {"the whole painted rectangle", QRect(10, 10, 20, 20), 41, true},
        {"across two bands of the paint", QRect(42, 12, 6, 6), 41, true},
        {"sent after another request of ours", QRect(12, 12, 5, 5), 42, false},
        {"sent before the shape request", QRect(12, 12, 5, 5), 40, false},
        {"one column beyond the paint", QRect(25, 12, 6, 5), 41, false},
        {"in the gap between the sprites", QRect(31, 12, 5, 5), 41, false},
        {"over both sprites and the gap", QRect(10, 10, 50, 10), 41, false},
        {"where the paint of the second band is narrower", QRect(50, 10, 5, 5), 41, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alreadyPainted({c.rect, c.sequence}, painted), c.dropped) << c.what;
}

TEST(ExposureFilter, KeepsEveryExposureBeforeAnyPaintIsRecorded)
{
    EXPECT_FALSE(alreadyPainted({QRect(0, 0, 1, 1), 0}, PaintedAfterShape{}));
    EXPECT_FALSE(alreadyPainted({QRect(0, 0, 1, 1), 7}, PaintedAfterShape{7, QRegion(), true}));
}

} // namespace
} // namespace kv::platform::x11
