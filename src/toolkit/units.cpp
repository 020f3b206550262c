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
    return roundHalfEven(static_cast<double>(platform::services().cursorPos().x()) *
                         screenMetrics().twipsPerPixelX);
}

std::int32_t GetCursorYTwips()
{
    return roundHalfEven(static_cast<double>(platform::services().cursorPos().y()) *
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
    platform::services().processEvents();
    platform::services().sleepMs(roundHalfEven(ms));
}

void UnloadFormsExcept(const QString& name)
{
    for (Form* form : Form::loadedForms()) {
        // A handler earlier in the walk may have unloaded this one already.
        const auto live = Form::loadedForms();
        if (std::find(live.begin(), live.end(), form) == live.end())
            continue;
        if (form->Name() != name)
            form->Unload();
    }
}

QString ReadIniValue(const QString& section, const QString& key)
{
    // The profile speaks bytes in the local 8-bit encoding, the toolkit QString.
    std::string value =
        platform::readProfileString(platform::profilePath(), section.toLocal8Bit().toStdString(),
                                    key.toLocal8Bit().toStdString());
    value.resize(std::min(value.size(), static_cast<std::size_t>(kIniValueLimit)));
    return QString::fromLocal8Bit(value.data(), static_cast<qsizetype>(value.size())).trimmed();
}

void WriteIniValue(const QString& section, const QString& key, const QString& value)
{
    const std::filesystem::path path = platform::profilePath();
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::absolute(path, ec).lexically_normal().parent_path(), ec);
    platform::writeProfileString(path, section.toLocal8Bit().toStdString(),
                                 key.toLocal8Bit().toStdString(),
                                 value.toLocal8Bit().toStdString());
}

} // namespace kv::toolkit
