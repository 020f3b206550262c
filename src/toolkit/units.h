#pragma once
// Unit conversions between twips and pixels, and the small desktop helpers the game uses:
// the pointer in twips, the usable screen height, raising a window to the topmost band, a
// short wait, unloading the other forms, and one value of the profile file.

#include <cstdint>
#include <string>

namespace kv::platform {
class Form;
}

namespace kv::toolkit {

using platform::Form;

std::int32_t TwipsToPixelX(double twips);
std::int32_t TwipsToPixelY(double twips);
std::int32_t PixelToTwipsX(double pixels);
std::int32_t PixelToTwipsY(double pixels);

std::int32_t GetCursorXTwips();
std::int32_t GetCursorYTwips();
// The height of a maximised window, in twips.
std::int32_t GetFullScreenHeight();

// Moves the form to the top of the topmost band; shows it unless flag is True.
void SetTopMost(Form& form, bool flag);
// Lets pending messages run once, then sleeps.
void WaitMs(double ms);
// Unloads every loaded form whose name differs from name.
void UnloadFormsExcept(const std::string& name);

// The longest value the profile read hands back, in bytes.
constexpr int kIniValueLimit = 510;
// Texts in the system's 8-bit encoding, as the profile file holds them.
std::string ReadIniValue(const std::string& section, const std::string& key);
void WriteIniValue(const std::string& section, const std::string& key, const std::string& value);

} // namespace kv::toolkit
