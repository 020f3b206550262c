/*
 * Feeds the forms runtime's input devices from the system's mouse and keyboard. A change is
 * announced on the devices' own thread, which only posts a call; drain then runs on the UI thread,
 * reads the buffered records, groups them by sequence number and delivers each group to the feeds
 * attached to that device. The first feed attached to a device starts it and the last one detached
 * stops it, so several feeds can share one device.
 */
#include "platform/dinput.h"
#include "platform/dinput_backend.h"
#include "platform/window_system.h"

#include "win32_dinput.h"

#include "win32_dinput_devices.h"

#include <algorithm>
#include <vector>

namespace kv::platform::win32 {

namespace {

using namespace dinput;

SystemDevices::Device deviceOf(DeviceKind kind)
{
    return kind == DeviceKind::Mouse ? SystemDevices::Mouse : SystemDevices::Keyboard;
}

class DirectInputBackend final : public Backend,
                                 public std::enable_shared_from_this<DirectInputBackend> {
public:
    static std::shared_ptr<Backend> open()
    {
        auto backend = std::make_shared<DirectInputBackend>();
        // The callback holds the backend weakly: a strong pointer would make the backend own
        // itself through devices_, and a posted call may run after the backend is gone.
        std::weak_ptr<DirectInputBackend> weak = backend;
        // Told on the devices' own thread; read on the UI thread, where the devices are fed.
        backend->devices_ = SystemDevices::open([weak](SystemDevices::Device device) {
            windowSystem().postToUiThread([weak, device] {
                if (auto alive = weak.lock())
                    alive->drain(device);
            });
        });
        if (!backend->devices_)
            return nullptr;
        return backend;
    }

    bool hasDevice(DeviceKind kind) override { return devices_->has(deviceOf(kind)); }

    void attach(DeviceKind kind, DeviceFeed& feed) override
    {
        std::vector<DeviceFeed*>& list = feeds(kind);
        // The device is started before the feed is listed, so a refusal throws with the list still
        // empty and the next attach tries again.
        if (list.empty() && !devices_->start(deviceOf(kind)))
            throw Error(ErrorCode::Refused, "Acquire");
        list.push_back(&feed);
    }

    void detach(DeviceKind kind, DeviceFeed& feed) override
    {
        std::vector<DeviceFeed*>& list = feeds(kind);
        list.erase(std::remove(list.begin(), list.end(), &feed), list.end());
        if (list.empty())
            devices_->stop(deviceOf(kind));
    }

    DIKEYBOARDSTATE keyboardState() override
    {
        DIKEYBOARDSTATE state{};
        std::array<std::uint8_t, 256> read{};
        // A failed read leaves the state all zero, which reads as no key held down.
        if (devices_->keyboardState(read))
            std::copy(read.begin(), read.end(), state.begin());
        return state;
    }

private:
    std::vector<DeviceFeed*>& feeds(DeviceKind kind)
    {
        return kind == DeviceKind::Mouse ? mouseFeeds_ : keyboardFeeds_;
    }

    void drain(SystemDevices::Device device)
    {
        const DeviceKind kind =
            device == SystemDevices::Mouse ? DeviceKind::Mouse : DeviceKind::Keyboard;
        records_.clear();
        const bool readable = devices_->read(device, records_);
        // A feed may detach itself, or another, while it is fed: each is fed while attached.
        const std::vector<DeviceFeed*> fed = feeds(kind);
        const auto attached = [&](DeviceFeed* f) {
            const std::vector<DeviceFeed*>& now = feeds(kind);
            return std::find(now.begin(), now.end(), f) != now.end();
        };
        // Records gathered before the read failed are dropped here, and the feeds hear only of the
        // loss.
        if (!readable) {
            for (DeviceFeed* f : fed)
                if (attached(f))
                    f->lose();
            return;
        }
        // The records of one change (one sequence number) go together.
        std::size_t start = 0;
        // Records with the sequence numbers 7, 7, 8 are delivered as a change of two records and
        // then a change of one.
        while (start < records_.size()) {
            std::size_t end = start + 1;
            while (end < records_.size() && records_[end].sequence == records_[start].sequence)
                ++end;
            change_.clear();
            for (std::size_t i = start; i < end; ++i)
                change_.push_back({records_[i].offset, records_[i].data,
                                   static_cast<std::int32_t>(records_[i].time),
                                   static_cast<std::int32_t>(records_[i].sequence)});
            // The same snapshot serves each group, but attachment is checked again for each, so a
            // feed that detaches during the first group gets nothing of the second.
            for (DeviceFeed* f : fed)
                if (attached(f))
                    f->deliver(change_);
            start = end;
        }
    }

    std::unique_ptr<SystemDevices> devices_;
    std::vector<DeviceFeed*> mouseFeeds_;
    std::vector<DeviceFeed*> keyboardFeeds_;
    std::vector<DirectInputRecord> records_;
    std::vector<DIDEVICEOBJECTDATA> change_;
};

} // namespace

std::shared_ptr<dinput::DirectX8> makeDirectInput8(const dinput::Options& options)
{
    return std::make_shared<DirectX8>([] { return DirectInputBackend::open(); }, options);
}

} // namespace kv::platform::win32
