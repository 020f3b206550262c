#pragma once
// The ink window: a borderless full-screen overlay whose region is the seal's strokes, later
// the filled star; what shows is its background colour, the ink colour.

#include "platform/form.h"

namespace kv::game {

class Form2 : public platform::Form {
    Q_OBJECT
public:
    Form2();
};

// The probe: a hidden window of the monster's shape, moved onto a monster for each overlap
// test.
class Form4 : public platform::Form {
    Q_OBJECT
public:
    Form4();
};

} // namespace kv::game
