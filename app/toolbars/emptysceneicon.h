#pragma once

#include "framework/widgets/iconimage.h"

#include <QFrame>
#include <QString>

// The drawn part of the empty-scene hint: the drop symbol with one or two
// lines of text under it, painted as one block scaled to fit the widget.
class EmptySceneIcon : public QFrame
{
public:
    EmptySceneIcon();

    QSize sizeHint() const override;

    QString firstLine;
    // Empty when there is no second line.
    QString secondLine;
    IconImage iconImage;

protected:
    void paintEvent(QPaintEvent* event) override;
};
