#pragma once
// A fixed 1280 x 800 screen (770 pixels for a maximised window) at 15 twips per pixel, and the
// desktop services replaced by the recording double, for the form tests of the toolkit.

#include "support/fake_services.h"

#include "platform/screen.h"
#include "toolkit/shape_regions.h"

#include <gtest/gtest.h>

namespace kv::test {

class ScreenTest : public testing::Test {
protected:
    void SetUp() override { platform::setScreenOverride(&metrics); }
    void TearDown() override { platform::setScreenOverride(nullptr); }

    void useFactors(double x, double y)
    {
        metrics.twipsPerPixelX = x;
        metrics.twipsPerPixelY = y;
        platform::setScreenOverride(&metrics);
    }
    void useFactor(double f) { useFactors(f, f); }

    platform::ScreenMetrics metrics{{1280, 800}, 770, 15.0, 15.0};
    FakeServices services;
};

// The same, with the shape table loaded as the first canvas of a run leaves it; a test that
// empties the table gets it back for the next one.
class ToolkitTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        restoreShapes();
    }
    void TearDown() override
    {
        restoreShapes();
        ScreenTest::TearDown();
    }
    static void restoreShapes()
    {
        toolkit::LoadRGNData();
        toolkit::RGNDataLoaded = -1;
    }
};

} // namespace kv::test
