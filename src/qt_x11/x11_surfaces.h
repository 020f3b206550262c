#pragma once
// The connection to the X server that the game's own full-screen windows are drawn, shaped
// and stacked through.
//
// A frame of the play field is a shape, a few copies of pictures and now and then a restack.
// Sent through Qt's connection, every frame also woke Qt's event-reader thread twice (the
// pointer reply, then the exposures the new shape caused) and the UI thread once more to paint
// them. On a connection of its own, read by the UI thread alone, a frame is one write: the
// parts a new shape uncovers are painted with it.
//
// The server is asked for no exposures at all: a frame's own shape would bring a few dozen
// every frame, which the frame's paint covers already. A window loses pixels only when
// something above it moves, goes or changes its shape, and every such change is known here:
// the root's children are followed, and the shapes of the game's own windows are set here. The
// windows it may have uncovered are then painted again whole.

#include "platform/geometry.h"
#include "platform/picture.h"
#include "platform/region.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QtGui/qwindowdefs.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kv::platform::x11 {

// Where the parts of a window that may have lost their pixels are reported.
class ExposeSink {
public:
    // In the window's native pixels.
    virtual void exposed(const QRegion& nativeArea) = 0;

protected:
    ~ExposeSink() = default;
};

class Surfaces {
public:
    // The connection, opened on first use on Qt's X server. nullptr when the program is not
    // on X11, when the connection cannot be opened, or when the screen is not 24-bit true
    // colour (then the windows are painted by Qt instead).
    static Surfaces* get();
    // The connection if it is open already; never opens it.
    static Surfaces* ifOpen();
    // Closes it (at the end of the process, after the windows are gone).
    static void shutdown();

    ~Surfaces();

    // Takes over a window of Qt's: it is shaped and painted here, and what may have lost its
    // pixels is told to the sink (Qt is no longer woken by its exposures). Also makes sure the
    // server knows the window already.
    void adopt(WId window, ExposeSink& sink);
    void release(WId window);

    // Reads what the server has sent, without waiting.
    void poll();
    // The same, unless the connection was read in the last few frames.
    void pollUnlessRecent();

    // Where the pointer is on the screen, in native pixels: a round trip on this connection,
    // so the reply reflects every motion the server handled before it. Nothing when the
    // server does not answer.
    std::optional<QPoint> pointer();

    // The window's bounding shape: none (the whole window), or exactly a region in native
    // pixels (an empty one shows nothing). The game's windows below it are painted again.
    void setShape(WId window, bool shaped, const QRegion& nativeRegion);
    // The same from the rectangles of a region in bands, in logical pixels scaled by a whole
    // device-pixel ratio, without the region.
    void setShapeRects(WId window, const std::vector<Rect>& bands, int scale);

    // Whether the server shows windows through a compositor that takes their whole contents
    // and ignores their shape (Xwayland): what leaves a window's shape must then be cleared
    // to transparent, or it stays on the screen.
    bool showsOutsideShapes() const;

    // Drawing in logical pixels scaled by a whole device-pixel ratio.
    void fill(WId window, const Region& region, Colour colour, int scale);
    // The clip is moved by clipAt (logical pixels).
    void copyPicture(WId window, const Picture& picture, Point at, const Region& clip, int scale,
                     Point clipAt = {});
    // An image straight onto a window, at a position in native pixels.
    void putImage(WId window, const QImage& image, QPoint nativeTopLeft);

    // Puts the game's overlays where they belong: above the user's windows, below the game's
    // dialogs, never above a screen locker (x11_stacking.h). band holds the mapped overlays,
    // top first; own every overlay of the game's, mapped or not; playArea is in native pixels.
    // Sends nothing when they are in place already. listsMadeAt tells the lists apart: lists
    // given with the same one again are the same lists, and are not compared.
    void restackBand(const std::vector<WId>& band, const std::vector<WId>& own,
                     const QRect& playArea, std::optional<unsigned> listsMadeAt = std::nullopt);
    // Before an overlay is mapped: while a screen locker is up over playArea (native pixels),
    // puts it below the locker and returns once the server has done so, so that it never shows
    // above it for a moment. The play area is given, as the first overlay is mapped before any
    // restack has told it.
    void placeBeforeMap(WId window, const QRect& playArea);
    // A dialog of the game's (a message box, the about box, the menu) that the overlays stay
    // below while it shows; it is followed from then on, also into a window manager's frame.
    void addDialog(WId window);
    void removeDialog(WId window);

    // The server's time now, for telling which of its events came before this moment; a
    // round trip. Nothing when the server does not answer.
    std::optional<std::uint32_t> serverTime();

    // Sends what is buffered. A frame calls it when done; anything else is sent before the
    // event loop next waits.
    void flush();
    // A frame was sent: while frames come, the connection is read by them alone, so that what
    // the server reports cannot wake the process between frames. Once frames stop, the
    // connection is watched again.
    void frameSent();

private:
    struct State;
    explicit Surfaces(std::unique_ptr<State> state);
    void handle(void* event);
    bool takeQueued();
    void checkBroken();
    void putImage(std::uint32_t drawable, const QImage& image, QPoint nativeTopLeft,
                  std::uint8_t depth);
    void followRoot(const void* event);
    void syncStack();
    void restack();
    void resolveDialogs();
    void watchNow();
    void exposeBelow(std::uint32_t window);
    void exposeAll();
    std::optional<QRect> rootRectOf(std::uint32_t window) const;
    // The dialogs' holes cut from the bounding shape of a window, as it is set now.
    void cutHoles(std::uint32_t window);
    // The dialogs' holes worked out again, and cut anew where they changed.
    void updateHoles();
    std::unique_ptr<State> s_;
};

} // namespace kv::platform::x11
