#pragma once
// The desktop services on Win32: message boxes, the popup menu, modal forms, the pointer and
// the system cursor, sleeping, the pending messages, ending the process.

#include "platform/services.h"

namespace kv::platform::win32 {

class Win32Services final : public Services {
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
};

// The system cursor's own counter back where it shows (at the end, however the program ends).
void showSystemCursor();

} // namespace kv::platform::win32
