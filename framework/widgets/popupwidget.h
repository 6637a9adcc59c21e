#pragma once

#include "framework/widgets/overlaypanel.h"

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>

class PopupWidget;

// The popup's content frame; its size can be forced when the popup is
// clipped so that the content shrinks with it.
class PopupContentFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PopupContentFrame(QWidget* parent);
    QSize sizeHint() const override;
    void setForcedSize(const QSize& size) { forcedSize = size; }
    QSize getForcedSize() const { return forcedSize; }

private:
    QSize forcedSize = QSize(-1, -1);
};

// The triangle on the popup's anchor side that points at the anchor.
class PopupArrow : public QWidget
{
    Q_OBJECT

public:
    explicit PopupArrow(PopupWidget* popup);
    QSize sizeHint() const override;

    int direction() const { return m_direction; }
    void setDirection(int direction) { m_direction = direction; }
    int offset() const { return m_offset; }
    void setOffset(int offset) { m_offset = offset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PopupWidget* popup;
    int m_direction = 0;
    int m_offset = 0;
};

// An overlay panel that opens beside an anchor with an arrow pointing at it:
// on the preferred side when that fits, else on the side that fits or shows
// the most, pushed along the edge to stay inside the parent. It closes by
// fading out when focus or a click goes elsewhere.
class PopupWidget : public OverlayPanel
{
    Q_OBJECT
    Q_PROPERTY(int pushMargin MEMBER pushMargin)
    Q_PROPERTY(int borderRadius MEMBER borderRadius)
    Q_PROPERTY(int arrowWidth MEMBER arrowWidth)
    Q_PROPERTY(int arrowHeight MEMBER arrowHeight)

public:
    enum PopupDirection { Up = 0, Down = 1, Left = 2, Right = 3 };
    Q_ENUM(PopupDirection)

    struct Geometry
    {
        PopupDirection direction = Up;
        QRect rect;
        int arrowOffset = 0;
        QSize idealSize;
    };

    PopupWidget(QWidget* parent, QWidget* tracked = nullptr);

    void popup(QWidget* anchor, QWidget* avoid, PopupDirection direction);
    // keepClear: a global rectangle the popup must not cover (empty: none).
    void popup(QWidget* anchor, const QRect& keepClear, PopupDirection direction);
    void popup(const QPoint& anchor, const QRect& avoid, PopupDirection direction);
    void close();
    void setContentWidget(QWidget* widget);
    void setPopupDirection(PopupDirection direction);
    void setCloseOnFocusOut(bool on);

    PopupDirection getDirection() const { return direction; }
    QPoint getAnchor() const { return anchor; }
    QRect getAvoidRect() const { return avoidRect; }
    int getPushMargin() const { return pushMargin; }
    int getBorderRadius() const { return borderRadius; }
    int getArrowWidth() const { return arrowWidth; }
    int getArrowHeight() const { return arrowHeight; }
    PopupArrow* arrow() const { return m_arrow; }
    PopupContentFrame* popupContentFrame() const { return content; }

    Geometry calcPopupGeometry(PopupDirection direction, const QRect& wanted, bool retry) const;
    QRect getContentRect(PopupDirection direction) const;
    QPoint getPopupOffset(PopupDirection direction) const;
    QSize getArrowSize(int direction) const;

    QRect reposition(const QRect& current) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);

    PopupContentFrame* content = nullptr;
    PopupArrow* m_arrow = nullptr;
    QPoint anchor;
    QRect avoidRect;
    PopupDirection direction = Up;
    bool directionFixed = false;
    bool closeOnFocusOut = true;
    int pushMargin = 10;
    int borderRadius = 0;
    int arrowWidth = 20;
    int arrowHeight = 15;
};
