#pragma once

#include "framework/core/trstring.h"
#include "framework/frames/dialog.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>

class AlphaSlider;
class BaseFrame;
class ColorButton;
class ColorValuesWidget;
class FlowLayout;
class HueSlider;
class IconButton;
class SaturationBrightnessPicker;
class Setting;

// The program's one colour dialog: the saturation/brightness square, the hue
// and alpha strips, the eyedropper, the value editors and the row of recent
// colours that every colour dialog shares. Its owner makes it once and opens
// it with show() for each choice; while open it reports every change so the
// owner can preview it, and then whether the choice was finished or cancelled.
//
// By default it has Apply and Cancel. Live owners hide them and show Clear
// instead: closing then finishes the choice, and Clear picks "no colour" (the
// invalid colour).
class ColorSelector : public Dialog
{
    Q_OBJECT

public:
    explicit ColorSelector(QWidget* parent);
    ~ColorSelector() override;

    void show(const QColor& color, const TrString& title, QWidget* anchor);
    void setColor(const QColor& color);
    void setAndCommitColor(const QColor& color);
    QColor getColor() const { return currentColor; }

    void showClearButton(bool show);
    void showApplyCancel(bool show);

    void finishSelection();
    void saveRecentColor();
    void updateRecentButtons(QList<QString> names);

    // The header the dialog shows, as given to show().
    TrString getTitle() const { return title; }

signals:
    void selectedColorChanged(const QColor& color);
    void colorCommitted();
    void finishedSelectingColor(const QColor& color);
    void canceledSelectingColor();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QColor currentColor;
    TrString title;
    bool selecting = false;
    bool updating = false;
    bool clearButtonShown = false;
    QPoint rememberedPosition;
    bool hasRememberedPosition = false;
    QWidget* anchor = nullptr;
};
