#pragma once

#include <QFrame>

class OverlayLayoutProvider;
class QBoxLayout;
class QPushButton;
class RichTextLabel;
class EmptySceneIcon;

// The hint in the middle of an empty canvas: a symbol, "Drag and drop
// images here", and, when there is room, a Browse button and a Help link.
// It places and sizes itself from its parent; its owner decides whether it
// is visible.
class EmptySceneWidget : public QFrame
{
    Q_OBJECT

public:
    explicit EmptySceneWidget(QWidget* parent);

    // Keeps the hint inside the part of the canvas that no bar covers (the
    // tablet buttons along the bottom); without one, the whole parent.
    void setLayoutProvider(OverlayLayoutProvider* provider);
    void adjustPos();

    EmptySceneIcon* icon() const { return iconWidget; }
    QPushButton* button() const { return browseButton; }
    RichTextLabel* helpLink() const { return helpLabel; }

signals:
    void browseRequested();
    void helpRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();

    QBoxLayout* mainLayout = nullptr;
    EmptySceneIcon* iconWidget = nullptr;
    QPushButton* browseButton = nullptr;
    RichTextLabel* helpLabel = nullptr;
    OverlayLayoutProvider* layoutProvider = nullptr;
};
