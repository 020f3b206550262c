// The desktop's pointer reading and the input notifications: the redraw a mouse notification
// asks for reads the pointer after the move, never a reading taken before the notification
// (a frame tick's, a moment earlier), or the cursor sprite would stay behind until the next tick.

#include "platform/dinput_backend.h"
#include "qt_x11/desktop_services.h"
#include "support/qt_types.h"

#include <QCoreApplication>
#include <QCursor>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using kv::test::qpt;

namespace dinput = kv::platform::dinput;

// A system mouse whose changes the test makes.
class OneMouse final : public dinput::Backend {
public:
    bool hasDevice(dinput::DeviceKind kind) override { return kind == dinput::DeviceKind::Mouse; }
    void attach(dinput::DeviceKind, dinput::DeviceFeed& feed) override { this->feed = &feed; }
    void detach(dinput::DeviceKind, dinput::DeviceFeed&) override { feed = nullptr; }
    dinput::DIKEYBOARDSTATE keyboardState() override { return {}; }

    void move()
    {
        const dinput::DIDEVICEOBJECTDATA record{dinput::DIMOFS_X, 1, 0, ++sequence};
        if (feed)
            feed->deliver({&record, 1});
    }

    dinput::DeviceFeed* feed = nullptr;
    int sequence = 0;
};

// Reads the pointer where the play field's redraw would: inside the notification.
class Redraw : public dinput::EventSink {
public:
    explicit Redraw(kv::platform::Services& desktop) : desktop_(desktop) {}
    void DXCallback(std::int32_t) override { readings.push_back(qpt(desktop_.cursorPos())); }
    std::vector<QPoint> readings;

private:
    kv::platform::Services& desktop_;
};

std::pair<int, int> xy(QPoint p)
{
    return {p.x(), p.y()};
}

TEST(PointerReading, RedrawOfANotificationReadsThePointerAfterTheMove)
{
    kv::platform::DesktopServices desktop;
    auto mouse = std::make_shared<OneMouse>();
    dinput::DirectX8 root([&] { return mouse; });
    Redraw redraw(desktop);
    auto device = root.DirectInputCreate()->CreateDevice("guid_SysMouse");
    ASSERT_TRUE(device);
    device->SetCommonDataFormat(dinput::DIFORMAT_MOUSE2);
    device->SetProperty(dinput::DIPROP_BUFFERSIZE, {dinput::DIPH_DEVICE, 0, 10});
    device->SetEventNotification(root.CreateEvent(redraw));
    device->Acquire();

    const QPoint places[] = {{100, 200}, {300, 400}, {301, 400}, {5, 6}};
    for (const QPoint& place : places) {
        SCOPED_TRACE(testing::Message() << place.x() << "," << place.y());
        // A frame tick reads the pointer; right after it the pointer moves and the move is
        // notified.
        const QPoint before = qpt(desktop.cursorPos());
        QCursor::setPos(place);
        ASSERT_EQ(QCursor::pos(), place) << "the platform cannot place the pointer";
        mouse->move();
        redraw.readings.clear();
        QCoreApplication::processEvents();
        ASSERT_EQ(redraw.readings.size(), 1u);
        EXPECT_EQ(xy(redraw.readings[0]), xy(place))
            << "the reading from before the notification, " << before.x() << "," << before.y()
            << ", was used";
    }
}

} // namespace
