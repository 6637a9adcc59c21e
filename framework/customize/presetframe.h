#pragma once

#include <QFrame>

class ColorCustomizer;

// The frame of the preset buttons, wide enough for three buttons in a row.
class PresetFrame : public QFrame
{
    Q_OBJECT

public:
    PresetFrame(ColorCustomizer& customizer, QWidget* parent = nullptr);

    QSize sizeHint() const override;

private:
    ColorCustomizer& customizer;
};
