#pragma once
// The ink window (Form2): a borderless full-screen overlay whose region is the seal's strokes,
// later the filled star; what shows is its background colour, the ink colour.

#include "platform/form.h"

namespace kv::game {

class InkWindow : public platform::Form {
public:
    InkWindow();
};

} // namespace kv::game
