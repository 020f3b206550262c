// Records every shape a game window takes, from the first: the X server's RECORD extension
// hands over each bounding-shape request of every client as the server carries it out, so
// no frame can slip by before its window is found, however late the test looks.
#pragma once

#include "xharness.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kv::e2e {

struct ShapeFrame {
    std::chrono::steady_clock::time_point at;
    Region region;
};

class ShapeRecorder {
public:
    // Starts recording; create it before the game starts.
    explicit ShapeRecorder(const std::string& display);
    ~ShapeRecorder();
    ShapeRecorder(const ShapeRecorder&) = delete;
    ShapeRecorder& operator=(const ShapeRecorder&) = delete;

    // Handles the shape requests that have arrived, for at most timeout.
    void pump(std::chrono::milliseconds timeout);
    // The distinct successive shapes of the window called name (consecutive repeats dropped).
    std::vector<ShapeFrame> frames(const std::string& name);
    // Those from the first shape that the program gave the window itself. Before it, the
    // window is whole (one rectangle at its origin), or empty under Wine, which gives a
    // window that it made with no size an empty shape until it is sized.
    std::vector<ShapeFrame> framesFromTheFirstShape(const std::string& name);
    XClient& client() { return x_; }

private:
    friend struct RecordingCallback;
    void request(const unsigned char* bytes, std::size_t length, bool swapped);
    void record(WindowId window, const Region& region);
    // Records the shape the server has now, for requests that build on an earlier one.
    void recordReadBack(WindowId window);

    XClient x_; // asks for the recording, and names the windows
    unsigned long context_ = 0;
    int shapeMajor_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::map<WindowId, std::vector<ShapeFrame>> windows_;
    // The recording arrives here. Last, so that it is closed first: closing reads what is
    // still on its way, and that must find the rest of the recorder whole.
    XClient data_;
};

} // namespace kv::e2e
