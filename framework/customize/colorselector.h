#pragma once

#include "framework/core/trstring.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/dialog.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class AlphaSlider;
class ColorButton;
class ColorPickerButton;
class ColorValuesWidget;
class DialogButton;
class FlowLayout;
class HueSlider;
class IconButton;
class QFrame;
class QWidget;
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

    // The recent colours' key as every dialog registers it. An owner that
    // makes its dialog only when first opened registers the key itself
    // where it used to make the dialog, so that the key is still read at
    // the same point of the start-up.
    static std::unique_ptr<Setting> createRecentColorsSetting();

    void show(const QColor& color, const TrString& title, QWidget* anchor);
    // Opens beside an area of the screen (what the colour is for, in global
    // coordinates), clear of `alsoClear` where the screen has room.
    void show(const QColor& color, const TrString& title, QWidget* anchor, const QRect& area,
              const QRect& alsoClear);
    void setColor(const QColor& color);
    void setAndCommitColor(const QColor& color);
    QColor getColor() const { return currentColor; }

    void showClearButton(bool show);
    void showApplyCancel(bool show);

    void finishSelection();
    void saveRecentColor();
    void updateRecentButtons(QList<QString> names);

    // The header the dialog shows, as last given to show().
    TrString getTitle() const { return frame.getHeaderText(); }

public slots:
    // Escape and reject() end the selection as a close does.
    void reject() override;

signals:
    void selectedColorChanged(const QColor& color);
    void colorCommitted();
    void finishedSelectingColor(const QColor& color);
    void canceledSelectingColor();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct ColorButtonData
    {
        ColorButton* button = nullptr;
        QString name; // the stored text the button was made from
    };

    void colorChanged(const QColor& color);
    void commitColor();
    void recentColorClicked(const QColor& color);
    void clearClicked();
    void buttonFinished(int code);
    void removeRecentButton(int index);
    void retranslate();

    BaseFrame frame;
    QColor currentColor;
    SaturationBrightnessPicker* square = nullptr;
    HueSlider* hueSlider = nullptr;
    AlphaSlider* alphaSlider = nullptr;
    ColorValuesWidget* valuesWidget = nullptr;
    ColorPickerButton* pickerButton = nullptr;
    bool selecting = false;
    // Set while setColor fills the editors, whose own reports must not come
    // back as changes.
    bool updating = false;
    bool inCloseEvent = false;
    IconButton* clearButton = nullptr;
    bool clearButtonShown = false;
    QFrame* recentFrame = nullptr;
    FlowLayout* recentLayout = nullptr;
    QList<ColorButtonData> recentButtons;
    std::unique_ptr<Setting> recentColors;
    QPoint rememberedPosition;
    bool hasRememberedPosition = false;
    // Where the dialog placed itself when shown, to tell a move by the user.
    QPoint placedPosition;
    QRect anchorArea;
    QRect anchorClear;
    // Guarded: an owner may delete the widget it anchored the dialog to.
    QPointer<QWidget> anchor;
    bool anchored = false;
    QWidget* buttonFrame = nullptr;
    QHash<QString, DialogButton*> dialogButtons;
};
