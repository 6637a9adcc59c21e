/*
 * Combines the tracking of OverlayWidget with a shadowed, fading content frame. Subclasses fill
 * contentLayout() and override reposition() to work out the content rectangle, then pass it to
 * this class, which widens it by the shadow. The shadow setters refresh the layout margins and the
 * fader together, so the two stay in step.
 */
#pragma once

#include "framework/widgets/overlaywidget.h"

#include <QColor>
#include <QPoint>

class QBoxLayout;
class QFrame;
class WidgetFader;

// A floating panel: a content frame inside a transparent margin that holds
// its drop shadow. The frame fades in and out; hiding the frame hides the
// panel; presses on the shadow margin reach whatever lies beneath.
class OverlayPanel : public OverlayWidget
{
    Q_OBJECT
    Q_PROPERTY(int dropShadow READ getDropShadow WRITE setDropShadow)
    Q_PROPERTY(QPoint dropShadowOffset READ getDropShadowOffset WRITE setDropShadowOffset)
    Q_PROPERTY(QColor dropShadowColor READ getDropShadowColor WRITE setDropShadowColor)
    Q_PROPERTY(int fadeDuration READ getFadeDuration WRITE setFadeDuration)

public:
    OverlayPanel(QWidget* parent, QWidget* tracked = nullptr);

    int getDropShadow() const { return dropShadow; }
    void setDropShadow(int value);
    QPoint getDropShadowOffset() const { return dropShadowOffset; }
    void setDropShadowOffset(const QPoint& value);
    QColor getDropShadowColor() const { return dropShadowColor; }
    void setDropShadowColor(const QColor& value);
    int getFadeDuration() const { return fadeDuration; }
    void setFadeDuration(int value);

    // The size the frame asks for, without the shadow margin; its present size can differ.
    QSize contentSize() const;
    // Off keeps the panel itself shown after its frame is hidden.
    void setHideOnContentHide(bool on) { hideOnContentHide = on; }
    void updateDropShadow();
    void updateFadeDuration();

    QRect reposition(const QRect& content) override;

    QFrame* contentFrame() const { return m_contentFrame; }
    QBoxLayout* contentLayout() const { return m_contentLayout; }
    WidgetFader* fader() const { return m_fader; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int dropShadow = 10;
    QPoint dropShadowOffset = QPoint(0, 0);
    QColor dropShadowColor = QColor(0, 0, 0, 100);
    int fadeDuration = 200;

    QBoxLayout* outerLayout = nullptr;
    QFrame* m_contentFrame = nullptr;
    QBoxLayout* m_contentLayout = nullptr;
    WidgetFader* m_fader = nullptr;
    bool hideOnContentHide = true;
    // True only while event() hands a mouse event to the window, to break the loop if it returns
    // here.
    bool forwarding = false;
};
