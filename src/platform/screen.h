#pragma once
// The primary screen as the game sees it: its size in pixels and its twips-per-pixel factors.

#include "geometry.h"

namespace kv::platform {

struct ScreenMetrics {
    Size size{1280, 800};         // logical pixels
    int availableHeight = 800;    // what a maximised window gets, in pixels
    double twipsPerPixelX = 15.0; // 1440 / logical dpi, a whole number
    double twipsPerPixelY = 15.0;
    bool operator==(const ScreenMetrics&) const = default;
};

// 1440 twips per inch divided by the screen's logical dots per inch (at least 96), rounded to
// a whole number: the conversions only round-trip with a whole factor.
double twipsPerPixelForDpi(double logicalDpi);

// The metrics of the primary screen as the window system reports them now, or the override of
// a test.
ScreenMetrics screenMetrics();
void setScreenOverride(const ScreenMetrics* metrics);

// Screen.Width and Screen.Height in twips.
double screenWidthTwips();
double screenHeightTwips();

// What a font size in points comes to in the screen's pixels, rounded: a point is 20 twips.
int pixelsForPoints(double points);

} // namespace kv::platform
