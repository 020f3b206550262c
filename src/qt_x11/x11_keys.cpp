#include "x11_keys.h"

#include <utility>

namespace kv::platform::dinput {

namespace {

// Kernel key code -> keyboard-state code for the keys whose PC scan code is extended (or
// otherwise not the kernel's number).
constexpr std::pair<unsigned, int> kExtendedKeys[] = {
    {89, 0x73},  // Japanese ro
    {92, 0x79},  // henkan (convert)
    {93, 0x70},  // katakana/hiragana (kana)
    {94, 0x7B},  // muhenkan (no convert)
    {96, 0x9C},  // keypad Enter
    {97, 0x9D},  // right Ctrl
    {98, 0xB5},  // keypad /
    {99, 0xB7},  // SysRq / Print
    {100, 0xB8}, // right Alt
    {102, 0xC7}, // Home
    {103, 0xC8}, // Up
    {104, 0xC9}, // Page Up
    {105, 0xCB}, // Left
    {106, 0xCD}, // Right
    {107, 0xCF}, // End
    {108, 0xD0}, // Down
    {109, 0xD1}, // Page Down
    {110, 0xD2}, // Insert
    {111, 0xD3}, // Delete
    {113, 0xA0}, // Mute
    {114, 0xAE}, // Volume Down
    {115, 0xB0}, // Volume Up
    {116, 0xDE}, // Power
    {117, 0x8D}, // keypad =
    {119, 0xC5}, // Pause
    {121, 0xB3}, // keypad ,
    {124, 0x7D}, // Yen
    {125, 0xDB}, // left Super
    {126, 0xDC}, // right Super
    {127, 0xDD}, // Menu
    {142, 0xDF}, // Sleep
    {143, 0xE3}, // Wake
};

} // namespace

int keyCodeFromX11(unsigned x11Keycode)
{
    if (x11Keycode < 8)
        return -1;
    const unsigned kernel = x11Keycode - 8;
    // Escape .. keypad '.', then the 102nd key, F11 and F12 carry their scan codes.
    if ((kernel >= 1 && kernel <= 83) || (kernel >= 86 && kernel <= 88))
        return static_cast<int>(kernel);
    for (const auto& [code, key] : kExtendedKeys) {
        if (code == kernel)
            return key;
    }
    return -1;
}

} // namespace kv::platform::dinput
