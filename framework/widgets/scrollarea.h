#pragma once

#include <QScrollArea>

// A scroll area that resizes its content and asks for exactly the room the
// content needs, its scroll bars included.
class ScrollArea : public QScrollArea
{
public:
    explicit ScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};
