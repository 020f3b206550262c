// The least a program can spend on the game's frame: what the frame sends the X server, and
// nothing else. Five monsters and the cursor sprite, with the game's own shapes, drift over a
// full-screen shaped window that nobody manages. Every 30 ms, on a thread of its own with an
// xcb connection of its own, it sends one SHAPE request of the sprites' rectangles and one
// clipped copy of each sprite's picture; the pointer is asked for every 5 s, as the game keeps
// a reading while the input devices see no change, and the socket read every 0.2 s. Unless told
// --no-qt, the UI thread runs a Qt application with a small label window that counts down once a
// second, as the score panel does. bench_cpu_share runs it beside the game and the reference, each
// on its own server.
//
//   bench_frame_floor [--no-qt]
#include "toolkit/shape_data.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr long kFrameNs = 30'000'000;
constexpr int kFramesBetweenPointerReads = 166; // 5 s
constexpr int kFramesBetweenReads = 7;          // 0.2 s

struct Shape {
    std::vector<xcb_rectangle_t> rects; // at the picture's top-left
    std::uint16_t side = 16;
};

Shape shapeOf(int id)
{
    const auto& record = kv::toolkit::builtInShapeData()[static_cast<std::size_t>(id)];
    Shape s;
    for (std::uint32_t i = 0; i < record.rdh.nCount; ++i) {
        const auto& r = record.rects[i];
        s.rects.push_back({static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                           static_cast<std::uint16_t>(r.right - r.left),
                           static_cast<std::uint16_t>(r.bottom - r.top)});
        s.side = std::max<std::uint16_t>(s.side,
                                         static_cast<std::uint16_t>(std::max(r.right, r.bottom)));
    }
    return s;
}

// Runs the frames until the connection breaks.
int frames()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_frame_floor: no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t attributes[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, attributes);
    const xcb_rectangle_t dot{0, 0, 1, 1};
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         window, 0, 0, 1, &dot);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);

    const Shape shapes[] = {shapeOf(kv::toolkit::kShapeMonster),
                            shapeOf(kv::toolkit::kShapeCursor)};
    xcb_pixmap_t pictures[2];
    for (int i = 0; i < 2; ++i) {
        pictures[i] = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pictures[i], window, shapes[i].side,
                          shapes[i].side);
        const std::uint32_t colour = i == 0 ? 0xd02020 : 0xf0f0f0;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, shapes[i].side, shapes[i].side};
        xcb_poly_fill_rectangle(c, pictures[i], gc, 1, &all);
    }
    xcb_flush(c);

    struct Monster {
        double x, y, heading;
    };
    std::vector<Monster> monsters;
    for (int i = 0; i < 5; ++i)
        monsters.push_back({150.0 + 220 * i, 120.0 + 110 * i, 0.9 * i});
    int pointerX = kWidth / 2, pointerY = kHeight / 2;

    struct Placed {
        const Shape* shape;
        xcb_pixmap_t picture;
        int x, y;
    };
    std::vector<Placed> placed;
    std::vector<xcb_rectangle_t> rects;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long frame = 1; !xcb_connection_has_error(c); ++frame) {
        due.tv_nsec += kFrameNs;
        if (due.tv_nsec >= 1'000'000'000) {
            due.tv_nsec -= 1'000'000'000;
            ++due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        // The socket is read every few frames, as the game reads it.
        if (frame % kFramesBetweenReads == 0)
            while (xcb_generic_event_t* event = xcb_poll_for_event(c))
                std::free(event);
        if (frame % kFramesBetweenPointerReads == 0)
            if (xcb_query_pointer_reply_t* p =
                    xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr)) {
                pointerX = p->root_x;
                pointerY = p->root_y;
                std::free(p);
            }
        placed.clear();
        for (Monster& m : monsters) {
            m.heading += 0.05;
            m.x = std::fmod(m.x + 4 * std::cos(m.heading) + kWidth, kWidth);
            m.y = std::fmod(m.y + 4 * std::sin(m.heading) + kHeight, kHeight);
            placed.push_back(
                {&shapes[0], pictures[0], static_cast<int>(m.x), static_cast<int>(m.y)});
        }
        placed.push_back({&shapes[1], pictures[1], pointerX - 8, pointerY - 8});

        // Sprites whose rows lie apart make bands one after the other; when rows meet the
        // rectangles go unsorted, which costs the server, not this program.
        std::sort(placed.begin(), placed.end(),
                  [](const Placed& a, const Placed& b) { return a.y < b.y; });
        rects.clear();
        bool banded = true;
        int lowest = -1;
        for (const Placed& p : placed) {
            banded = banded && p.y > lowest;
            for (const xcb_rectangle_t& r : p.shape->rects)
                rects.push_back({static_cast<std::int16_t>(p.x + r.x),
                                 static_cast<std::int16_t>(p.y + r.y), r.width, r.height});
            lowest = std::max(lowest, p.y + p.shape->side);
        }
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             banded ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED,
                             window, 0, 0, static_cast<std::uint32_t>(rects.size()), rects.data());
        for (const Placed& p : placed) {
            xcb_set_clip_rectangles(c, XCB_CLIP_ORDERING_YX_BANDED, gc,
                                    static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y),
                                    static_cast<std::uint32_t>(p.shape->rects.size()),
                                    p.shape->rects.data());
            xcb_copy_area(c, p.picture, window, gc, 0, 0, static_cast<std::int16_t>(p.x),
                          static_cast<std::int16_t>(p.y), p.shape->side, p.shape->side);
        }
        xcb_flush(c);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--no-qt") == 0)
        return frames();
    QApplication app(argc, argv);
    QLabel panel;
    panel.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel.setGeometry(0, 0, 139, 40);
    int secondsLeft = 999;
    panel.setText(QString::number(secondsLeft));
    panel.show();
    QTimer countdown;
    QObject::connect(&countdown, &QTimer::timeout,
                     [&] { panel.setText(QString::number(--secondsLeft)); });
    countdown.start(1000);
    std::thread frameThread([] { std::exit(frames()); });
    frameThread.detach();
    return app.exec();
}
