#include "platform/form.h"
#include "platform/menu.h"
#include "platform/services.h"

#include "win32_services.h"

#include "win32_api.h"
#include "win32_window.h"
#include "win32_window_system.h"

#include <cstdio>
#include <map>
#include <vector>

namespace kv::platform::win32 {

namespace {

// The window system's menu of a menu of the game's, an id for each item that can be chosen.
// Check marks show as the game keeps them: choosing an item changes none itself.
HMENU build(Menu& menu, std::map<UINT, MenuItem*>& ids)
{
    HMENU shown = CreatePopupMenu();
    for (const std::unique_ptr<MenuItem>& item : menu.items()) {
        if (item->isSeparator()) {
            AppendMenuW(shown, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::wstring caption = widen(item->Caption);
        const UINT enabled = item->Enabled ? MF_ENABLED : MF_GRAYED;
        if (Menu* sub = item->submenu()) {
            AppendMenuW(shown, MF_POPUP | MF_STRING | enabled,
                        reinterpret_cast<UINT_PTR>(build(*sub, ids)), caption.c_str());
            continue;
        }
        const UINT id = static_cast<UINT>(ids.size()) + 1;
        ids[id] = item.get();
        AppendMenuW(shown, MF_STRING | enabled | (item->Checked ? MF_CHECKED : MF_UNCHECKED), id,
                    caption.c_str());
    }
    return shown;
}

} // namespace

void Win32Services::messageBox(const std::string& text)
{
    // Above the play field, the ink and the score panel, which all sit in the topmost band;
    // every window of the game's takes no input while it shows.
    const std::wstring wide = widen(text);
    MessageBoxW(nullptr, wide.c_str(), L"Kurovane",
                MB_OK | MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL);
}

void Win32Services::endProcess()
{
    showSystemCursor();
    std::fflush(nullptr);
    ExitProcess(0);
}

void Win32Services::sleepMs(int ms)
{
    if (ms > 0)
        Sleep(static_cast<DWORD>(ms));
}

void Win32Services::processEvents()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // For the loop that runs the program to end on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        dispatch(msg);
    }
}

Point Win32Services::cursorPos()
{
    POINT p{};
    GetCursorPos(&p);
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

void Win32Services::setSystemCursorHidden(bool hidden)
{
    // The system's counter is this thread's: the pointer is hidden over the game's own windows.
    if (hidden) {
        while (::ShowCursor(FALSE) >= 0) {
        }
    } else {
        showSystemCursor();
    }
}

void Win32Services::popupMenu(Menu& menu, Point at)
{
    std::map<UINT, MenuItem*> ids;
    HMENU shown = build(menu, ids);
    // The menu closes on a click elsewhere only when its window is in the foreground.
    HWND owner = hiddenWindow();
    SetForegroundWindow(owner);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(shown, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x,
                       at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(shown);
    if (auto it = ids.find(chosen); it != ids.end() && it->second->Click)
        it->second->Click();
}

void Win32Services::showModal(Form& form)
{
    form.showModal();
}

std::optional<std::uint32_t> Win32Services::serverTime()
{
    // The clock the messages are stamped with.
    return static_cast<std::uint32_t>(GetTickCount());
}

void showSystemCursor()
{
    while (::ShowCursor(TRUE) < 0) {
    }
}

} // namespace kv::platform::win32
