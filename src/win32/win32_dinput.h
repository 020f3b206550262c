#pragma once
// The input devices on Win32: the forms runtime's devices fed by the system's DirectInput 8
// mouse and keyboard.

#include <memory>

namespace kv::platform::dinput {
class DirectX8;
struct Options;
} // namespace kv::platform::dinput

namespace kv::platform::win32 {

std::shared_ptr<dinput::DirectX8> makeDirectInput8(const dinput::Options& options);

} // namespace kv::platform::win32
