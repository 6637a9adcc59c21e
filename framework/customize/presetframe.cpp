/*
 * Widens the frame's size hint to fit three preset buttons side by side, measured on the first
 * preset's button.
 */
#include "framework/customize/presetframe.h"

#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorpreset.h"

#include <QLayout>
#include <QPushButton>

PresetFrame::PresetFrame(ColorCustomizer& customizer, QWidget* parent)
    : QFrame(parent)
    , customizer(customizer)
{
}

QSize PresetFrame::sizeHint() const
{
    QSize hint = QFrame::sizeHint();
    if (customizer.presetCount() == 0)
        return hint;
    const QPushButton* first = customizer.getPreset(0)->getButton();
    if (!first)
        return hint;
    const int spacing = layout() ? layout()->spacing() : 0;
    // A button 80 wide with spacing 6 gives at least 3 * 80 + 2 * 6 = 252.
    hint.setWidth(qMax(hint.width(), 3 * first->sizeHint().width() + 2 * spacing));
    return hint;
}
