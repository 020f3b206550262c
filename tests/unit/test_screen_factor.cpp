// The screen's twips-per-pixel factor derived from its dots per inch.

#include "platform/screen.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(TwipsPerPixel, TheFactorIs1440OverTheDpiRoundedToAWholeNumberFrom1To15)
{
    struct Case {
        const char* name;
        double dpi;
        double factor;
    };
    // 1440 / 72 is 20, which the ceiling cuts to 15, while 1440 / 95 is about 15.16 and rounds to
    // 15 by itself. At 1e9 the quotient rounds to 0, so the floor of 1 applies.
    const Case cases[] = {
        {"96 dpi", 96, 15},
        {"120 dpi", 120, 12},
        {"100 dpi gives 14.4, so 14", 100, 14},
        {"144 dpi", 144, 10},
        {"192 dpi gives 7.5, so the even 8", 192, 8},
        {"72 dpi (150 % drawn at 2) counts as 96", 72, 15},
        {"95 dpi counts as 96", 95, 15},
        {"a dpi so high the factor would round to 0", 1e9, 1},
        {"0 dpi falls back to 15", 0, 15},
        {"a negative dpi falls back to 15", -96, 15},
        {"NaN falls back to 15", std::numeric_limits<double>::quiet_NaN(), 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The factors are whole numbers, which a double holds exactly, so comparing without a
        // tolerance is right.
        EXPECT_EQ(kv::platform::twipsPerPixelForDpi(c.dpi), c.factor);
    }
}

} // namespace
