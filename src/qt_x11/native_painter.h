#pragma once
// The native X11 painter of a retained form: its X window taken over from Qt and painted
// straight from the paint-operation list through the connection for the game's windows, in
// the window's device pixels (whole-ratio copies, or tiles widened the way the shape is), with
// the shape and the pixels it uncovers sent together, and what something else uncovered
// painted with the next update. A full-screen form then costs no full-screen bitmap.

#include "x11_surfaces.h"

#include <QRegion>
#include <QtGui/qwindowdefs.h>

namespace kv::platform {

class FormWindow;

class NativePainter final : private x11::ExposeSink {
public:
    explicit NativePainter(FormWindow& window) : window_(window) {}
    ~NativePainter() { release(); }
    NativePainter(const NativePainter&) = delete;
    NativePainter& operator=(const NativePainter&) = delete;

    // Gives the X window back to Qt (the form is being destroyed).
    void release();

    // The connection, with the form's current X window taken over; nullptr where there is none.
    // Qt makes a new X window when it has to (new window flags); the new one is taken over and
    // painted whole.
    x11::Surfaces* surfaces();
    // Brings the X window up to date: with a new region, the shape, and then every pixel that
    // changed, that the shape uncovered or that the server asked for since. A region that is
    // exactly the pixels of the surface's operations, after one that was too, has only the
    // operations painted that changed or that lie under or over those that changed.
    void commit(bool withShape, bool regionIsTheOps = false);
    // Paints an area that is on the screen already now, rather than with the next update.
    void repaint(const QRegion& area);
    // An area to paint with the next update (an exposure that reached Qt).
    void addDirty(const QRegion& area) { dirty_ += area; }
    // The window was hidden: nothing of it is on the screen any more.
    void forgetShown()
    {
        stable_ = QRegion();
        stableLazy_ = false;
        dirty_ = QRegion();
        stableIsTheOps_ = false;
    }
    // Read the pixel ratio again before the next paint (the window is about to show).
    void rereadPixelRatio() { dprGeneration_ = -1; }

private:
    void exposed(const QRegion& nativeArea) override;
    void refreshPixelRatio();
    void paint(x11::Surfaces& s, const QRegion& area);
    void paintTiles(x11::Surfaces& s, const QRegion& area);
    void paintChangedOps(x11::Surfaces& s, int scale);
    // What the window showed when it was last brought up to date.
    const QRegion& stable();
    QRegion toNative(const QRegion& area) const;

    FormWindow& window_;
    WId adopted_ = 0; // the X window as the connection for the game's windows knows it
    qreal dpr_ = 1;   // the window's device-pixel ratio, read again after a screen change
    int dprGeneration_ = -1;
    // What the window showed when it was last brought up to date. What a new shape adds to it
    // is painted with the shape; what something else may have uncovered since, and what
    // changed without a frame, waits in dirty_ for the next update.
    QRegion stable_;
    QRegion dirty_;
    // Whether the window showed exactly its shown operations, all of them, when it was last
    // brought up to date, and has lost none of it since; and the window's size then.
    bool stableIsTheOps_ = false;
    QSize stableSize_;
    // stable_ is yet to be made from the shown operations.
    bool stableLazy_ = false;
};

} // namespace kv::platform
