#pragma once
// The input events (Mod_DirectX_Ctrl): system mouse and keyboard devices attached to the play
// field, whose notifications ask the play field for extra redraws between frame ticks, so the
// cursor sprite keeps up with the mouse.

#include "platform/dinput.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace kv::input {

// The window the devices are attached to: it takes the device notifications and offers the
// redraw that each mouse record asks for.
class DirectXEvent8 : public platform::dinput::EventSink {
public:
    ~DirectXEvent8() override = default;
    // Hands the notification to HandleInputEvent and does nothing else.
    void DXCallback(std::int32_t eventid) override = 0;
    virtual void Timer1_TimerZ() = 0;
    virtual platform::WindowHandle inputWindowHandle() const = 0;
};

constexpr int InputBufferSize = 10;

void InitDirectInput(DirectXEvent8& window);
void ToggleMouseAcquire();
void ShutdownDirectInput();
void HandleInputEvent(std::int32_t eventid);

// The module's state as it is now (tests, diagnostics). A copy held on to keeps the objects
// alive, and with them their notifications.
struct DirectInputState {
    std::shared_ptr<platform::dinput::DirectX8> DirectXObject;
    std::shared_ptr<platform::dinput::DirectInput8> DirectInputObject;
    std::shared_ptr<platform::dinput::DirectInputDevice8> MouseDevice;
    std::shared_ptr<platform::dinput::DirectInputDevice8> KeyboardDevice;
    std::int32_t MouseEventHandle = 0;
    std::int32_t KeyboardEventHandle = 0;
    bool MouseReady = false;
    int MouseAcquired = 0;
};
DirectInputState directInputState();
// Back to the state of a process that has just started, every object dropped (tests).
void resetDirectInputState();

// A device call failed where nothing handles the failure: one line on stderr, then the process
// ends, the way a run-time error stops the program.
[[noreturn]] void reportFatalInputError(const char* where, const std::exception& error);

} // namespace kv::input
