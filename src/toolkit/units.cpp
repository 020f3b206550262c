/*
 * Converts between twips and pixels at the screen's current factors and gathers small helpers over
 * the platform's services, loaded forms and profile file. It keeps no state of its own: metrics,
 * pointer, form list and profile path are asked for afresh on each call.
 */
#include "units.h"

#include "platform/app.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/screen.h"
#include "platform/services.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
    return roundHalfEven(static_cast<double>(m.availableHeight) * m.twipsPerPixelY);
}

void SetTopMost(Form& form, bool flag)
{
    form.raiseToTop(!flag);
}

void WaitMs(double ms)
{
    // Messages are handled before the sleep and not during it, so the time their handlers take
    // comes on top of ms.
    platform::services().processEvents();
    platform::services().sleepMs(roundHalfEven(ms));
}

void UnloadFormsExcept(const std::string& name)
{
    // The walk goes over the forms loaded when it began; a handler earlier in the walk may
    // have unloaded one of them already.
    const std::vector<Form*> forms = Form::loadedForms();
    for (Form* form : forms) {
        // Asked for again on each turn, since Unload may change the list. The pointer is only
        // compared until it is found there, and followed after that.
        const auto& live = Form::loadedForms();
        if (std::find(live.begin(), live.end(), form) == live.end())
            continue;
        if (form->Name() != name)
            form->Unload();
    }
}

std::string ReadIniValue(const std::string& section, const std::string& key)
{
    std::string value = platform::readProfileString(platform::profilePath(), section, key);
    // The cut comes before the trim, so blanks count towards the limit: 5 leading blanks and 508
    // characters are cut to 510 bytes and come back as 505.
    value.resize(std::min(value.size(), static_cast<std::size_t>(kIniValueLimit)));
    // Blanks around the value go; they are spaces in any 8-bit encoding.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.back()))
        value.pop_back();
    std::size_t first = 0;
    while (first < value.size() && blank(value[first]))
        ++first;
    return value.substr(first);
}

void WriteIniValue(const std::string& section, const std::string& key, const std::string& value)
{
    const std::filesystem::path path = platform::profilePath();
    std::error_code ec;
    // The path is made absolute first because a bare file name has no parent folder to create.
    // Errors go to ec, which is not looked at: the write is tried either way.
    std::filesystem::create_directories(
        std::filesystem::absolute(path, ec).lexically_normal().parent_path(), ec);
    platform::writeProfileString(path, section, key, value);
}

} // namespace kv::toolkit
