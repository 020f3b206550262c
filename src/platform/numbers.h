#pragma once
// The number rules the game is written against: reals stored into integers round to the
// nearest value with halves to the even neighbour, Int is the floor, integer division rounds
// both sides first and truncates, and text is read by its leading decimal number.

#include <cstdint>
#include <string_view>

namespace kv {

// Round to the nearest whole number, exact halves to the even neighbour, clamped to 32 bits
// (a NaN reads as 0) so that no stored value can overflow the game's integers.
std::int32_t roundHalfEven(double value);

// Int(): the largest whole number not above value.
double intFloor(double value);

// Integer division: both operands rounded half-to-even, the quotient truncated toward zero.
// Division by a value that rounds to 0 gives 0 instead of trapping.
std::int32_t intDiv(double numerator, double denominator);

// The leading decimal number of a text: blanks skipped, an optional sign, digits with an
// optional fraction and exponent. Text without a leading number reads as 0.
double leadingNumber(std::string_view text);

// The number of a text read with every blank left out, wherever it stands ("1 2" reads as 12,
// "- 5" as -5), then as its leading decimal number: how the stored best score is read.
double numberIgnoringBlanks(std::string_view text);

// Twips and pixels. A twips value becomes pixels by whole-number division by the factor;
// pixels become twips by multiplying and rounding half-to-even.
inline std::int32_t twipsToPixels(double twips, double twipsPerPixel)
{
    return intDiv(twips, twipsPerPixel);
}
inline std::int32_t pixelsToTwips(double pixels, double twipsPerPixel)
{
    return roundHalfEven(pixels * twipsPerPixel);
}

} // namespace kv
