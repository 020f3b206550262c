#include "units.h"

#include "platform/app.h"
#include "platform/form.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/screen.h"
#include "platform/services.h"

#include <QDir>
#include <QFileInfo>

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
    platform::services().processEvents();
    platform::services().sleepMs(roundHalfEven(ms));
}

void UnloadFormsExcept(const std::string& name)
{
    for (Form* form : Form::loadedForms()) {
        // A handler earlier in the walk may have unloaded this one already.
        const auto live = Form::loadedForms();
        if (std::find(live.begin(), live.end(), form) == live.end())
            continue;
        if (form->Name().toStdString() != name)
            form->Unload();
    }
}

std::string ReadIniValue(const std::string& section, const std::string& key)
{
    QByteArray value =
        platform::readProfileString(platform::profilePath(), QByteArray::fromStdString(section),
                                    QByteArray::fromStdString(key));
    value.truncate(kIniValueLimit);
    // Blanks around the value go; they are spaces in any 8-bit encoding.
    return value.trimmed().toStdString();
}

void WriteIniValue(const std::string& section, const std::string& key, const std::string& value)
{
    const QString path = platform::profilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::writeProfileString(path, QByteArray::fromStdString(section),
                                 QByteArray::fromStdString(key), QByteArray::fromStdString(value));
}

} // namespace kv::toolkit
