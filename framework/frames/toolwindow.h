#pragma once

#include "framework/frames/baseframe.h"

#include <QRect>
#include <QWidget>

// A small frameless window without a header that stays above the others,
// opens without taking the focus and places itself next to the pointer
// without covering the pointer or a given area. Subclasses put their widgets
// into the frame's contentLayout.
class ToolWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ToolWindow(QWidget* parent);
    ~ToolWindow() override;

    // Places the window near a global pointer position, on the side with room
    // for it, one cursor size away from the pointer.
    void move(const QPoint& pos);
    void move(int x, int y);

    void setAvoidRect(const QRect& rect) { avoidRect = rect; }
    void setCloseOnApplicationDeactivate(bool close) { closeOnApplicationDeactivate = close; }
    // While kept, going back to the window the tool belongs to leaves it
    // open: a drag that shows it started there with a press, and the window
    // manager may report that window's activation only after the drag has
    // shown the tool.
    void setKeptOpen(bool keep) { keptOpen = keep; }

    BaseFrame& getFrame() { return frame; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();

    BaseFrame frame;
    QRect avoidRect;
    bool closeOnApplicationDeactivate = true;
    bool keptOpen = false;
};
