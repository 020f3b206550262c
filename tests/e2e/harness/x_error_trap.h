// X errors in the harness: the exceptions it raises, and a trap for the errors of one
// connection. Xlib headers stay out, as in every header the tests include: their macros (None,
// Bool, Status, True, False, Success) collide with GoogleTest and Qt names.
#pragma once

#include <stdexcept>

struct _XDisplay;

namespace kv::e2e {

// Raised when a request fails (BadWindow, BadMatch, ...) or a needed extension is missing.
class XError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised once the connection to the X server is gone (e.g. the server was killed).
class XConnectionLost : public XError {
public:
    using XError::XError;
};
// Traps the X errors of one connection while it lives, so that requests about windows another
// client may destroy at any moment do not end the test. error() is the first error code seen.
class XErrorTrap {
public:
    explicit XErrorTrap(_XDisplay* d);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    int error();

private:
    _XDisplay* d_;
};

} // namespace kv::e2e
