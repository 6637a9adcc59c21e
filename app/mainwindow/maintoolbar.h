#pragma once

#include "framework/widgets/toolbar.h"

#include <QPointer>

class OverlayLayoutHandler;

// The bar of buttons along the bottom of the canvas in tablet mode. It takes
// the main toolbar's slot of the window's bottom edge, and moves whenever
// the window says the free area changed.
class MainToolbar : public Toolbar
{
    Q_OBJECT

public:
    MainToolbar(QWidget* parent, OverlayLayoutHandler* layoutHandler);

    QRect parentBounds() const override;

private:
    QPointer<OverlayLayoutHandler> layoutHandler;
};
