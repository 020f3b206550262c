/*
 * Wraps the system's DirectInput mouse and keyboard, each in a slot with its device, its event and
 * its flags. Devices are created on first need, and the first successful start launches one thread
 * that waits on both events. That thread never reads data: it reports a device through the
 * callback, then stays quiet about it until read clears the slot's flag. Destruction stops and
 * joins the thread before it releases what the thread uses.
 */
#include "win32_dinput_devices.h"

#include "win32_api.h"
#include "win32_window_system.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>

#include <atomic>
#include <thread>

namespace kv::platform::win32 {

namespace {

// Enough for the changes of several frames of fast mouse motion; DirectInput keeps the oldest
// and drops the rest beyond it.
constexpr DWORD kBufferRecords = 256;

class DirectInputDevices final : public SystemDevices {
public:
    // Takes over the caller's reference to di, which the destructor releases. The stop event is
    // manual-reset and stays signalled once set; the slots' events are auto-reset, so each wait
    // that returns for one uses up its signal.
    DirectInputDevices(IDirectInput8W* di, std::function<void(Device)> changed)
        : di_(di), changed_(std::move(changed)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        for (Slot& s : slots_)
            s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }

    ~DirectInputDevices() override
    {
        // The thread must have ended before the events are closed, since it waits on those handles
        // and calls changed_.
        SetEvent(stop_);
        if (waiter_.joinable())
            waiter_.join();
        for (Slot& s : slots_) {
            if (s.device) {
                // DirectInput refuses to change the event of an acquired device, so Unacquire goes
                // first.
                s.device->Unacquire();
                s.device->SetEventNotification(nullptr);
                s.device->Release();
            }
            CloseHandle(s.event);
        }
        CloseHandle(stop_);
        di_->Release();
    }

    bool has(Device device) override { return make(device); }

    bool start(Device device) override
    {
        if (!make(device))
            return false;
        Slot& s = slots_[device];
        if (FAILED(s.device->Acquire()))
            return false;
        s.started = true;
        // One thread serves both devices. It keeps running after stop, and a later start finds it
        // joinable and reuses it.
        if (!waiter_.joinable())
            waiter_ = std::thread([this] { wait(); });
        return true;
    }

    void stop(Device device) override
    {
        Slot& s = slots_[device];
        if (s.device && s.started) {
            s.device->Unacquire();
            s.started = false;
        }
    }

    bool read(Device device, std::vector<DirectInputRecord>& out) override
    {
        Slot& s = slots_[device];
        // Cleared before the data is fetched, so that a change arriving during the read is
        // announced again. Cleared afterwards, it could wipe out the notice of records this read
        // had missed.
        s.notified = false;
        if (!s.device)
            return false;
        DIDEVICEOBJECTDATA data[64];
        for (;;) {
            // On input n is the room in data, on output the number of records fetched, so it is
            // set anew before each call.
            DWORD n = static_cast<DWORD>(std::size(data));
            HRESULT hr = s.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0);
            if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
                // Another program may have taken the device for a moment: once more.
                if (FAILED(s.device->Acquire()))
                    return false;
                n = static_cast<DWORD>(std::size(data));
                hr = s.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0);
            }
            // DI_BUFFEROVERFLOW is a success code, so the records that survive an overflow are
            // still taken.
            if (FAILED(hr))
                return false;
            for (DWORD i = 0; i < n; ++i)
                out.push_back({static_cast<std::int32_t>(data[i].dwOfs),
                               static_cast<std::int32_t>(data[i].dwData),
                               static_cast<std::uint32_t>(data[i].dwTimeStamp),
                               static_cast<std::uint32_t>(data[i].dwSequence)});
            // A full batch may mean that more is waiting: 150 records come as 64, 64 and 22, and
            // the short batch ends the loop.
            if (n < std::size(data))
                return true;
        }
    }

    bool keyboardState(std::array<std::uint8_t, 256>& state) override
    {
        if (!make(Keyboard))
            return false;
        Slot& s = slots_[Keyboard];
        // The state is read from an acquired device; acquiring it here does not notify.
        if (!s.started && FAILED(s.device->Acquire()))
            return false;
        return SUCCEEDED(s.device->GetDeviceState(static_cast<DWORD>(state.size()), state.data()));
    }

private:
    struct Slot {
        IDirectInputDevice8W* device = nullptr;
        bool tried = false;
        bool started = false;
        HANDLE event = nullptr;
        // Set on the waiting thread and cleared by read on the reader's thread, hence atomic.
        std::atomic<bool> notified{false};
    };

    bool make(Device device)
    {
        Slot& s = slots_[device];
        if (s.tried)
            return s.device != nullptr;
        // Set before the attempt, so a device that could not be made is not tried again and stays
        // absent for the life of this object.
        s.tried = true;
        IDirectInputDevice8W* d = nullptr;
        if (FAILED(
                di_->CreateDevice(device == Mouse ? GUID_SysMouse : GUID_SysKeyboard, &d, nullptr)))
            return false;
        DIPROPDWORD size{};
        size.diph.dwSize = sizeof(DIPROPDWORD);
        size.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        size.diph.dwObj = 0;
        size.diph.dwHow = DIPH_DEVICE;
        size.dwData = kBufferRecords;
        // Format, cooperative level and buffer size cannot be changed on an acquired device, so
        // they are settled here, before start acquires it. If one step fails the device is
        // released and the slot stays empty.
        if (FAILED(d->SetDataFormat(device == Mouse ? &c_dfDIMouse2 : &c_dfDIKeyboard)) ||
            FAILED(d->SetCooperativeLevel(hiddenWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) ||
            FAILED(d->SetProperty(DIPROP_BUFFERSIZE, &size.diph)) ||
            FAILED(d->SetEventNotification(s.event))) {
            d->Release();
            return false;
        }
        s.device = d;
        return true;
    }

    void wait()
    {
        // The order matches the values of Device, so an index of 0 or 1 converts straight to the
        // device; index 2 is the request to stop.
        const HANDLE handles[3] = {slots_[Mouse].event, slots_[Keyboard].event, stop_};
        for (;;) {
            const DWORD which = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
            if (which == WAIT_OBJECT_0 + 2 || which == WAIT_FAILED)
                return;
            const auto device = static_cast<Device>(which - WAIT_OBJECT_0);
            if (device != Mouse && device != Keyboard)
                continue;
            // exchange hands back the earlier value, so of several signals between two reads only
            // the first calls changed_.
            if (!slots_[device].notified.exchange(true))
                changed_(device);
        }
    }

    IDirectInput8W* di_;
    std::function<void(Device)> changed_;
    HANDLE stop_;
    Slot slots_[2];
    std::thread waiter_;
};

} // namespace

std::unique_ptr<SystemDevices> SystemDevices::open(std::function<void(Device)> changed)
{
    IDirectInput8W* di = nullptr;
    if (FAILED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION,
                                  IID_IDirectInput8W, reinterpret_cast<void**>(&di), nullptr)) ||
        !di)
        return nullptr;
    return std::make_unique<DirectInputDevices>(di, std::move(changed));
}

} // namespace kv::platform::win32
