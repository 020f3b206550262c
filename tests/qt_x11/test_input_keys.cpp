// Key codes of the keyboard state for the X server's key codes.
#include "qt_x11/x11_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyCodeFromX11, KeysGetTheirScanCodeAndExtendedKeysTheirOwn)
{
    struct Case {
        const char* key;
        unsigned x11;
        int expected;
    };
    // Plain keys lie 8 above their scan code: Escape is 9 - 8 = 0x01 and A is 38 - 8 = 0x1E.
    // Extended keys break that rule: keypad Enter is Return's 0x1C plus 0x80, giving 0x9C. Codes
    // without a key give -1.
    const Case cases[] = {
        {"below the first X key code", 7, -1},
        {"Escape", 9, 0x01},
        {"A", 38, 0x1E},
        {"Return", 36, 0x1C},
        {"Space", 65, 0x39},
        {"keypad .", 91, 0x53},
        {"a kernel code without a scan code", 92, -1},
        {"F11", 95, 0x57},
        {"F12", 96, 0x58},
        {"Japanese ro", 97, 0x73},
        {"keypad Enter", 104, 0x9C},
        {"right Ctrl", 105, 0x9D},
        {"right Alt", 108, 0xB8},
        {"Up", 111, 0xC8},
        {"Delete", 119, 0xD3},
        {"Pause", 127, 0xC5},
        {"left Super", 133, 0xDB},
        {"Yen", 132, 0x7D},
        {"the last X key code", 255, -1},
    };
    // A mismatch does not end the loop, so the key's name tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(kv::platform::dinput::keyCodeFromX11(c.x11), c.expected) << c.key;
}

} // namespace
