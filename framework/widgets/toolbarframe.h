#pragma once

#include <QFrame>

class Toolbar;
class ToolbarButton;

// The frame that holds a toolbar's row. Its size hint is the row's natural
// width, so the toolbar knows how much room everything would take.
class ToolbarFrame : public QFrame
{
    Q_OBJECT

public:
    ToolbarFrame(Toolbar* toolbar, QWidget* parent);
    void setMoreButton(ToolbarButton* button) { moreButton = button; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    Toolbar* toolbar;
    ToolbarButton* moreButton = nullptr;
};
