// Xlib helpers shared by the harness's own files; it includes Xlib, so tests do not include
// it (they use xharness.h).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

namespace kv::e2e::detail {

// The handlers of x_error_trap.cpp, installed once per process: the error trap's, and an I/O
// error handler that reports a lost connection instead of ending the process.
void installHandlers();
// Xlib's exit hook of a connection: sets the bool that flag points at.
void markLost(Display*, void* flag);

std::string errorName(Display* d, int code);

template <typename T> struct XFreeDeleter {
    void operator()(T* p) const
    {
        if (p)
            XFree(p);
    }
};
template <typename T> using XPtr = std::unique_ptr<T, XFreeDeleter<T>>;

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    XPtr<unsigned char> data;
};

std::optional<Property> getProperty(Display* d, Window w, Atom property);
std::optional<Window> windowProperty(Display* d, Window w, Atom property);
std::string latin1ToUtf8(const unsigned char* s, std::size_t n);

} // namespace kv::e2e::detail
