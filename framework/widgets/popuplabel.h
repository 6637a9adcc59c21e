#pragma once

#include "framework/widgets/iconimage.h"
#include "framework/widgets/overlaypanel.h"

#include <QColor>
#include <QFrame>
#include <QList>

class PopupLabel;

// Paints the message: icon, bold text and the shortcut after it.
class PopupLabelContent : public QFrame
{
    Q_OBJECT

public:
    explicit PopupLabelContent(PopupLabel* label);

    IconImage icon;
    QString id;
    QString text;
    QString shortcut;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PopupLabel* label;
};

// The large label near the bottom of a window that briefly says what a
// command did. Messages queue; one with the same text and shortcut as a
// waiting one replaces it, and a waiting message without duration that is
// already outdated is dropped.
class PopupLabel : public OverlayPanel
{
    Q_OBJECT
    Q_PROPERTY(int iconPadding MEMBER iconPadding)
    Q_PROPERTY(int iconSize MEMBER iconSize)
    Q_PROPERTY(int labelHMargin MEMBER labelHMargin)
    Q_PROPERTY(int labelPadding MEMBER labelPadding)
    Q_PROPERTY(int labelSpacing MEMBER labelSpacing)
    Q_PROPERTY(int borderRadius MEMBER borderRadius)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)

public:
    struct QueuedPopupData
    {
        QString id;
        QString text;
        QString shortcut;
        QString iconPath;
        int duration = -1; // negative: until the next message
    };

    explicit PopupLabel(QWidget* parent);

    void show(const QString& id, const QString& text, const QString& shortcut, const QString& iconPath,
              int durationMs);
    void showNext();
    void pause(bool paused);
    void stopAndHide();

    const QList<QueuedPopupData>& queue() const { return m_queue; }
    PopupLabelContent* content() const { return m_content; }
    bool isPaused() const { return paused; }

    int getIconPadding() const { return iconPadding; }
    int getIconSize() const { return iconSize; }
    int getLabelHMargin() const { return labelHMargin; }
    int getLabelPadding() const { return labelPadding; }
    int getLabelSpacing() const { return labelSpacing; }
    int getBorderRadius() const { return borderRadius; }
    QColor getBackgroundColor() const { return backgroundColor; }
    QColor getBorderColor() const { return borderColor; }

    QRect reposition(const QRect& current) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using OverlayPanel::show;

    int iconPadding = 13;
    int iconSize = 60;
    int labelHMargin = 11;
    int labelPadding = 15;
    int labelSpacing = 30;
    int borderRadius = 8;
    QColor backgroundColor;
    QColor borderColor;

    PopupLabelContent* m_content = nullptr;
    QList<QueuedPopupData> m_queue;
    bool paused = false;
};
