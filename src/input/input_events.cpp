/*
 * Attaches the mouse and keyboard devices to one window and turns their notifications into redraws
 * of it. InitDirectInput has to run first: it stores the window, the devices and their event
 * handles in the state g, which the later calls share. ToggleMouseAcquire then switches the mouse
 * on and off. HandleInputEvent compares the number of a notification with the two stored handles
 * to decide which device to read.
 */
#include "input_events.h"

#include "platform/services.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace kv::input {

namespace dinput = platform::dinput;

namespace {

struct ModuleState {
    std::shared_ptr<dinput::DirectX8> DirectXObject;
    std::shared_ptr<dinput::DirectInput8> DirectInputObject;
    std::shared_ptr<dinput::DirectInputDevice8> MouseDevice;
    std::shared_ptr<dinput::DirectInputDevice8> KeyboardDevice;
    std::int32_t MouseEventHandle = 0;
    std::int32_t KeyboardEventHandle = 0;
    // Set only once the mouse is fully set up; until then ToggleMouseAcquire does nothing.
    bool MouseReady = false;
    // 0 when released, 1 when acquired, as ToggleMouseAcquire last left it; the renewed Acquire in
    // HandleInputEvent does not touch it.
    int MouseAcquired = 0;
    // The play field, whose redraw each mouse record asks for.
    DirectXEvent8* window = nullptr;
};

ModuleState g;

// Nonexclusive and background: the mouse stays shared with the other programs and reports
// also while the play field is not the active window.
constexpr int kCooperativeLevel = dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND;

// A failing device call is not handled here; it ends the run with one line of report.
template <class Body> void unguarded(const char* where, Body&& body)
{
    // Only dinput::Error is caught; any other exception goes on to the caller. A return inside the
    // body leaves just the lambda, so it counts as a normal end.
    try {
        body();
    } catch (const dinput::Error& error) {
        reportFatalInputError(where, error);
    }
}

} // namespace

void reportFatalInputError(const char* where, const std::exception& error)
{
    std::fprintf(stderr, "Kurovane: run-time error in %s: %s\n", where, error.what());
    std::fflush(stderr);
    platform::services().endProcess();
    std::abort(); // endProcess does not return
}

void InitDirectInput(DirectXEvent8& window)
{
    unguarded("InitDirectInput", [&] {
        // Stored before any event exists, because a notification reaches the redraw through this
        // pointer.
        g.window = &window;
        g.MouseReady = false;
        g.DirectXObject = dinput::NewDirectX8();
        g.DirectInputObject = g.DirectXObject->DirectInputCreate();
        // A null object gets a message box and the program goes on without input, while a thrown
        // Error ends the process through unguarded.
        if (!g.DirectInputObject) {
            platform::services().messageBox("DirectInputオブジェクトが生成できません。");
            return;
        }

        g.MouseDevice = g.DirectInputObject->CreateDevice("guid_SysMouse");
        // A missing mouse does not stop the set-up: the keyboard below is still tried.
        if (!g.MouseDevice) {
            platform::services().messageBox(
                "Mouse用DirectInputDeviceオブジェクトが生成できません。");
        } else {
            g.MouseDevice->SetCommonDataFormat(dinput::DIFORMAT_MOUSE2);
            g.MouseDevice->SetCooperativeLevel(window.inputWindowHandle(), kCooperativeLevel);
            // DirectInput refuses this property on an acquired device, so it is set before the
            // first Acquire. The size is also that of the array in HandleInputEvent, so one read
            // can take a full buffer.
            g.MouseDevice->SetProperty(dinput::DIPROP_BUFFERSIZE,
                                       {dinput::DIPH_DEVICE, 0, InputBufferSize});
            g.MouseEventHandle = g.DirectXObject->CreateEvent(window);
            g.MouseDevice->SetEventNotification(g.MouseEventHandle);
            g.MouseReady = true;
        }

        g.KeyboardDevice = g.DirectInputObject->CreateDevice("GUID_SysKeyboard");
        if (!g.KeyboardDevice) {
            platform::services().messageBox(
                "Keyboard用DirectInputDeviceオブジェクトが生成できません。");
        } else {
            g.KeyboardDevice->SetCommonDataFormat(dinput::DIFORMAT_KEYBOARD);
            g.KeyboardDevice->SetCooperativeLevel(window.inputWindowHandle(), kCooperativeLevel);
            g.KeyboardEventHandle = g.DirectXObject->CreateEvent(window);
            g.KeyboardDevice->SetEventNotification(g.KeyboardEventHandle);
        }

        g.MouseAcquired = 0;
    });
}

void ToggleMouseAcquire()
{
    unguarded("ToggleMouseAcquire", [] {
        if (!g.MouseReady)
            return;
        if (g.MouseAcquired == 0) {
            // MouseReady stays true after ShutdownDirectInput has dropped the device, so the
            // pointer needs a check of its own.
            if (!g.MouseDevice)
                return;
            g.MouseDevice->Acquire();
            // Changed only after the device call has returned; a call that throws leaves the old
            // value.
            g.MouseAcquired = 1;
        } else if (g.MouseAcquired == 1) {
            if (!g.MouseDevice)
                return;
            g.MouseDevice->Unacquire();
            g.MouseAcquired = 0;
        }
    });
}

void ShutdownDirectInput()
{
    unguarded("ShutdownDirectInput", [] {
        // Devices go before the objects that created them, each unacquired while its pointer still
        // holds it. The pointers are null afterwards, so a second call does nothing.
        if (g.MouseDevice) {
            g.MouseDevice->Unacquire();
            g.MouseDevice.reset();
        }
        if (g.KeyboardDevice) {
            g.KeyboardDevice->Unacquire();
            g.KeyboardDevice.reset();
        }
        g.DirectInputObject.reset();
        g.DirectXObject.reset();
    });
}

void HandleInputEvent(std::int32_t eventid)
{
    if (eventid == g.MouseEventHandle) {
        std::array<dinput::DIDEVICEOBJECTDATA, InputBufferSize> buffer{};
        int count = 0;
        // A read fails once the mouse has lost acquisition (which signals this event too):
        // one quiet attempt to get it back, and the next notification reads again.
        try {
            // Thrown to join the path of a failed read: count stays 0 and no redraw follows.
            if (!g.MouseDevice)
                throw dinput::Error(dinput::ErrorCode::InvalidParam, "GetDeviceData");
            count = g.MouseDevice->GetDeviceData(buffer, 0);
        } catch (const dinput::Error&) {
            count = 0;
            try {
                if (g.MouseDevice)
                    g.MouseDevice->Acquire();
            } catch (const dinput::Error&) {
            }
        }
        // One redraw per record; what the record says is not needed, the redraw reads the
        // pointer itself.
        for (int i = 0; i < count; ++i)
            g.window->Timer1_TimerZ();
    } else if (eventid == g.KeyboardEventHandle) {
        dinput::DIKEYBOARDSTATE keys{};
        unguarded("HandleInputEvent", [&] {
            if (!g.KeyboardDevice)
                throw dinput::Error(dinput::ErrorCode::InvalidParam, "GetDeviceStateKeyboard");
            g.KeyboardDevice->GetDeviceStateKeyboard(keys);
        });
        // The high bit of a key's byte means the key is down. Several keys held together still
        // give one redraw.
        if (std::any_of(keys.begin(), keys.end(), [](std::uint8_t k) { return k & 0x80; }))
            g.window->Timer1_TimerZ();
    }
}

DirectInputState directInputState()
{
    // The values are matched by position, so their order must follow the fields of
    // DirectInputState.
    return {g.DirectXObject,    g.DirectInputObject,   g.MouseDevice, g.KeyboardDevice,
            g.MouseEventHandle, g.KeyboardEventHandle, g.MouseReady,  g.MouseAcquired};
}

void resetDirectInputState()
{
    // Drops the references without the Unacquire calls that ShutdownDirectInput makes first.
    g = ModuleState{};
}

} // namespace kv::input
