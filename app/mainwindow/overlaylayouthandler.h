#pragma once

#include "framework/widgets/overlaylayoutprovider.h"

#include <QPoint>
#include <QSize>

#include <functional>

class QWidget;

// The window's provider of overlay rectangles. Overlays keep clear of a title
// bar that hovers over the canvas and of the bar along its bottom edge; the
// bottom edge is split evenly among the bottom bars present.
//
// Nothing is remembered between calls: each answer reads the window as it is
// then, so bars that come and go and a header that starts or stops floating
// need no bookkeeping here. Whoever changes one of them emits
// availableRectChanged().
class OverlayLayoutHandler : public OverlayLayoutProvider
{
    Q_OBJECT

public:
    // Which bar asks for its slot along the bottom edge.
    enum BottomBarIndex { DrawToolbarIndex = 0, MainToolbarIndex = 1, SlideshowControlsIndex = 2 };

    // The title bar's fade modes, numbered as the title-bar fader numbers
    // them; only the two that float the header over the canvas take room.
    enum HeaderFadeMode { Unset = 0, Always = 1, MouseOver = 2, MouseMove = 3, Never = 4 };

    // One bottom bar as it stands: whether it counts, and the room it takes
    // above the bottom edge (its content height plus its distance from the
    // edge).
    struct Bar
    {
        bool present = false;
        int reserve = 0;
    };

    // Everything the rectangles depend on, read from the window at the
    // moment of a call.
    struct Layout
    {
        // The canvas frame's size, and its position in its parent widget.
        QSize canvas;
        QPoint canvasPos;
        int headerHeight = 0;
        int fadeMode = Unset;
        Bar mainToolbar;
        Bar slideshowControls;
        Bar drawToolbar;
    };

    // Parent and served window are both the window. Its canvas frame and
    // header are found by their names "viewContainer" and "windowHeader",
    // the main toolbar by its name "mainToolbar", the view and the slideshow
    // controls by their types.
    explicit OverlayLayoutHandler(QWidget* window);

    QRect availableOverlayRect() const override;
    QRect availableBottomBarRect(int index) const override;

    // Where the title bar's fade mode is read; without a source the header
    // stays in the frame's layout and never covers the canvas.
    void setFadeModeSource(std::function<int()> source) { fadeModeSource = std::move(source); }

    // The window as it stands now.
    Layout currentLayout() const;

    // The rectangles for a given layout, with inclusive corners. The overlay
    // rectangle is in the canvas frame's coordinates; a bottom bar's slot
    // too, except the slideshow controls', which is in the coordinates of
    // the canvas frame's parent.
    static QRect overlayRect(const Layout& layout);
    static QRect bottomBarRect(const Layout& layout, int index);

    // The room a bar takes above the bottom edge: its content height plus
    // the absolute value of its "yOffset" property.
    static int barReserve(const QWidget* bar);

private:
    QWidget* window;
    std::function<int()> fadeModeSource;
};
