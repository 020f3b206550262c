// Records every shape a game window takes, from the moment the window is created: a second
// connection watches the root for new windows and subscribes to their shape changes at once,
// so that even a frame that lasts 30 ms is seen.
#pragma once

#include "xharness.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kv::e2e {

struct ShapeFrame {
    std::chrono::steady_clock::time_point at;
    Region region;
};

class ShapeRecorder {
  public:
    // Starts watching; create it before the game starts.
    explicit ShapeRecorder(const std::string& display);
    ~ShapeRecorder();
    ShapeRecorder(const ShapeRecorder&) = delete;
    ShapeRecorder& operator=(const ShapeRecorder&) = delete;

    // Handles what has arrived: new windows and shape changes, for at most timeout.
    void pump(std::chrono::milliseconds timeout);
    // The distinct successive shapes of the window called name (consecutive repeats dropped).
    std::vector<ShapeFrame> frames(const std::string& name);
    XClient& client() { return x_; }

  private:
    struct Watched {
        WindowId id = 0;
        std::vector<ShapeFrame> frames;
    };
    void watch(WindowId window);
    void record(Watched& w);

    XClient x_;
    int shapeEvent_ = 0;
    std::vector<Watched> windows_;
};

} // namespace kv::e2e
