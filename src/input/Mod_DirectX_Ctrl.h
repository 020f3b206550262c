#pragma once
// The input module: system mouse and keyboard devices attached to the play field, whose
// notifications ask the play field for extra redraws between frame ticks, so the cursor sprite
// keeps up with the mouse.

#include <QtGui/qwindowdefs.h>

#include <cstdint>

namespace kv::input {

// The window the devices are attached to: it takes the device notifications and offers the
// redraw that each mouse record asks for.
class DirectXEvent8 {
public:
    virtual ~DirectXEvent8() = default;
    virtual void DXCallback(std::int32_t eventid) = 0;
    virtual void Timer1_TimerZ() = 0;
    virtual WId inputWindowHandle() const = 0;
};

constexpr int InputBufferSize = 10;

void InitDirectInput(DirectXEvent8& window);
void ToggleMouseAcquire();
void ShutdownDirectInput();
void HandleInputEvent(std::int32_t eventid);

} // namespace kv::input
