#pragma once
// The window that takes the presses meant for the game where no sprite is.
//
// The play field's shape is its sprites, so a press lands on the play field only where the
// cursor sprite already is; a tap right after the pointer jumped (a touchscreen, a pen, a
// program) would fall through to whatever window lies below. While a round runs an input-only
// window under the sprites covers the play field's screen and hands every press on it to the
// game, and its blank cursor stands in for the system one there. It has no pixels, so it shows
// nothing, with or without a compositor.
//
// It lives on Qt's connection, and its presses come with Qt's other events, on the UI thread.

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace kv::platform::x11 {

class PressCatcher final : public QAbstractNativeEventFilter {
public:
    // On Qt's X connection; nullptr when the program is not on X11.
    static PressCatcher* get();

    WId window() const { return window_; }
    bool mapped() const { return mapped_; }
    // In root coordinates, native pixels.
    void place(const QRect& nativeArea);
    void setMapped(bool mapped);

    struct Press {
        int button = 0; // the X button number
        QPoint rootPos; // native pixels
        std::uint32_t time = 0;
        std::uint16_t state = 0; // the X modifier and button state before the press
    };
    std::function<void(const Press&)> onPress;

    // Whether the pointer may have moved since the last call, as a program moving it does
    // without any input event: it moved over the catcher (the first motion after each call is
    // reported) or over another window of the game's, or a button was pressed there.
    bool takePointerMoved();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // A cursor that shows nothing, for the game's windows while the system cursor is hidden.
    std::uint32_t blankCursor() const { return blankCursor_; }

private:
    PressCatcher() = default;
    bool create();

    WId window_ = 0;
    std::uint32_t blankCursor_ = 0;
    QRect area_;
    bool mapped_ = false;
    bool pointerMoved_ = false;
    bool hintTaken_ = false; // the catcher's motion hint came and is to be armed again
    std::optional<std::uint8_t> xinputOpcode_; // the XInput extension's major opcode
};

} // namespace kv::platform::x11
