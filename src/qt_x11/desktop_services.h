#pragma once
// The services of the real desktop: Qt message boxes, the X server's pointer, _exit.

#include "platform/services.h"

#include <QElapsedTimer>
#include <QPoint>

#include <optional>

#include <cstdint>

namespace kv::platform {

class DesktopServices final : public Services {
public:
    void messageBox(const std::string& text) override;
    [[noreturn]] void endProcess() override;
    void sleepMs(int ms) override;
    void processEvents() override;
    Point cursorPos() override;
    void setSystemCursorHidden(bool hidden) override;
    void popupMenu(Menu& menu, Point at) override;
    void showModal(Form& form) override;
    std::optional<std::uint32_t> serverTime() override;

private:
    static void flushAll();
    QPoint readCursor();
    QPoint cursor_;
    // On one clock, read once a look and once more after a round trip: when the reading was
    // taken, and when it was last found to hold (nothing before the first reading).
    QElapsedTimer cursorClock_;
    std::optional<qint64> cursorReadAt_;
    qint64 cursorCheckedAt_ = 0;
    std::uint64_t cursorNotifications_ = 0; // input notifications delivered at the reading
    std::uint64_t cursorChanges_ = 0;       // changes of the pointer the devices had seen then
};

} // namespace kv::platform
