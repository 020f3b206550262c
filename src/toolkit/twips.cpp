/*
 * Converts between twips and pixels with a separate factor for each axis. The factors are fetched
 * from the screen metrics on every call and nothing is kept here.
 */
#include "twips.h"

#include "platform/numbers.h"
#include "platform/screen.h"
#include "platform/services.h"

namespace kv::toolkit {

using platform::screenMetrics;

std::int32_t TwipsToPixelX(double twips)
{
    return twipsToPixels(twips, screenMetrics().twipsPerPixelX);
}
std::int32_t TwipsToPixelY(double twips)
{
    return twipsToPixels(twips, screenMetrics().twipsPerPixelY);
}
std::int32_t PixelToTwipsX(double pixels)
{
    return pixelsToTwips(pixels, screenMetrics().twipsPerPixelX);
}
std::int32_t PixelToTwipsY(double pixels)
{
    return pixelsToTwips(pixels, screenMetrics().twipsPerPixelY);
}

std::int32_t GetCursorXTwips()
{
    // The pointer comes in whole pixels: at 15 twips a pixel, x = 100 gives 1500.
    return roundHalfEven(static_cast<double>(platform::services().cursorPos().x) *
                         screenMetrics().twipsPerPixelX);
}

std::int32_t GetCursorYTwips()
{
    return roundHalfEven(static_cast<double>(platform::services().cursorPos().y) *
                         screenMetrics().twipsPerPixelY);
}

std::int32_t GetFullScreenHeight()
{
    const platform::ScreenMetrics m = screenMetrics();
    // At 15 twips a pixel, 1040 available pixels give 15600.
    return roundHalfEven(static_cast<double>(m.availableHeight) * m.twipsPerPixelY);
}

} // namespace kv::toolkit
