#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

// A child widget that floats over another widget and places itself from that
// widget's geometry and its window's. Geometry changes never move it at once:
// each queues at most one reposition, which asks reposition() for the new
// rectangle and applies it only when it is valid and different.
class OverlayWidget : public QWidget
{
    Q_OBJECT

public:
    OverlayWidget(QWidget* parent, QWidget* tracked = nullptr);

    QWidget* trackedWidget() const;
    void trackParentWidget();
    void updatePosition();
    void repositionInternal();
    void setAutoAdjustSize(bool on) { autoAdjustSize = on; }
    void reshow();

    bool isRepositionQueued() const { return repositionQueued; }

    // The geometry the overlay should have, in parent coordinates; an invalid
    // rectangle leaves it where it is.
    virtual QRect reposition(const QRect& current);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void queueReposition();
    void runQueuedReposition();
    void applyReposition();
    void unwatch(QPointer<QObject>& watched, QMetaObject::Connection& connection);

    QPointer<QWidget> tracked;
    QPointer<QObject> watchedWidget;
    QPointer<QObject> watchedWindow;
    QMetaObject::Connection watchedWidgetConnection;
    QMetaObject::Connection watchedWindowConnection;
    bool repositionQueued = false;
    bool autoAdjustSize = true;
};
