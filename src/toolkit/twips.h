#pragma once
// Twips, the unit of the forms' positions and sizes, and the screen's pixels: the conversions
// at the screen's factors, the pointer in twips and the usable screen height.

#include <cstdint>

namespace kv::toolkit {

std::int32_t TwipsToPixelX(double twips);
std::int32_t TwipsToPixelY(double twips);
std::int32_t PixelToTwipsX(double pixels);
std::int32_t PixelToTwipsY(double pixels);

std::int32_t GetCursorXTwips();
std::int32_t GetCursorYTwips();
// The height of a maximised window, in twips.
std::int32_t GetFullScreenHeight();

} // namespace kv::toolkit
