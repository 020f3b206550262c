#pragma once
// <windows.h> for the wing's own files, and the conversions of text between the forms
// runtime's UTF-8 and the wide API's UTF-16.
//
// Windows defines as macros names that the forms runtime uses for its own constants and calls
// (ALTERNATE, WINDING, NULLREGION, CreateEvent, ...); they are undone here, so that the wing's
// files may include the platform's headers in any order. The wing calls those of Windows by
// their full names (CreateEventW).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef ALTERNATE
#undef WINDING
#undef RGN_ERROR
#undef NULLREGION
#undef SIMPLEREGION
#undef COMPLEXREGION
#undef CreateEvent
#undef WHEEL_DELTA

#include <string>
#include <string_view>

namespace kv::platform::win32 {

// Invalid UTF-8 comes out as U+FFFD, as the system converts it.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// Messages of the wing's own, to its hidden window (win32_window_system.h).
inline constexpr UINT kRunPosted = WM_APP + 1; // the posted calls are due
inline constexpr UINT kTimerTick = WM_APP + 2; // wParam: the timer that is due

} // namespace kv::platform::win32
