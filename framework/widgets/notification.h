#pragma once

#include "framework/widgets/overlaypanel.h"

#include <QList>
#include <QPointer>

class OverlayLayoutProvider;
class QBoxLayout;
class QFrame;

// A panel stacked upwards from the bottom-right corner of the free overlay
// area: each new one above the earlier ones, the others sliding down when
// one goes away.
class Notification : public OverlayPanel
{
    Q_OBJECT
    Q_PROPERTY(int margin READ getMargin WRITE setMargin)
    Q_PROPERTY(int padding READ getPadding WRITE setPadding)
    Q_PROPERTY(int spacing READ getSpacing WRITE setSpacing)

public:
    Notification(QWidget* parent, OverlayLayoutProvider* layoutProvider);
    ~Notification() override;

    int getMargin() const { return margin; }
    void setMargin(int value);
    int getPadding() const { return padding; }
    void setPadding(int value);
    int getSpacing() const { return spacing; }
    void setSpacing(int value);

    virtual void updatePadding();
    void updateOtherNotificationPositions();

    QFrame* notificationFrame() const { return m_notificationFrame; }
    QBoxLayout* notificationLayout() const { return m_notificationLayout; }

    QRect reposition(const QRect& current) override;

    // Every live notification, in the order they were made.
    static QList<Notification*> notifications;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int margin = 10;
    int padding = 20;
    int spacing = 14;
    QFrame* m_notificationFrame = nullptr;
    QBoxLayout* m_notificationLayout = nullptr;
    QPointer<OverlayLayoutProvider> layoutProvider;
};
