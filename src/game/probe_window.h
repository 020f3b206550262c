#pragma once
// The probe window (Form4): a hidden window of the monster's shape, moved onto a monster for
// each overlap test.

#include "platform/form.h"

namespace kv::game {

class ProbeWindow : public platform::Form {
public:
    ProbeWindow();
};

} // namespace kv::game
