#include "framework/customize/colorselector.h"

#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/customize/alphaslider.h"
#include "framework/customize/colorbutton.h"
#include "framework/customize/colorpickerbutton.h"
#include "framework/customize/colorvalueswidget.h"
#include "framework/customize/hueslider.h"
#include "framework/customize/saturationbrightnesspicker.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/flowlayout.h"
#include "framework/widgets/iconbutton.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The row holds the clear button and the newest colours, 18 places in all.
constexpr int maxRecentColors = 18;

const QString recentColorsKey = QStringLiteral("RecentColors");
const QString recentColorsGroup = QStringLiteral("ColorPicker");

TrString trString(const char* text)
{
    return TrString(QStringLiteral("ColorSelector"), QString::fromUtf8(text));
}

} // namespace

ColorSelector::ColorSelector(QWidget* parent)
    : Dialog(parent)
{
    frame.setupUi(this, trString("Select color"));
    frame.setResizable(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(&frame);
    frame.contentLayout->setSpacing(16);

    square = new SaturationBrightnessPicker(this);
    square->setFixedSize(250, 250);
    frame.contentLayout->addWidget(square);

    // Inset by the markers' overhang, so that the strips and editors line up
    // with the square's painted field.
    auto* controls = new QFrame(this);
    auto* controlsLayout = new QVBoxLayout(controls);
    const int inset = square->getIndicatorRadius();
    controlsLayout->setContentsMargins(inset, inset, inset, inset);
    controlsLayout->setSpacing(16);

    auto* stripRow = new QHBoxLayout();
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(16);
    auto* strips = new QVBoxLayout();
    strips->setContentsMargins(0, 0, 0, 0);
    strips->setSpacing(16);
    hueSlider = new HueSlider(this);
    alphaSlider = new AlphaSlider(this);
    strips->addWidget(hueSlider);
    strips->addWidget(alphaSlider);
    stripRow->addLayout(strips);
    pickerButton = new ColorPickerButton(this);
    stripRow->addWidget(pickerButton);
    controlsLayout->addLayout(stripRow);

    valuesWidget = new ColorValuesWidget(this);
    controlsLayout->addWidget(valuesWidget);

    connect(this, &QDialog::rejected, this, &QWidget::close);
    for (ColorField* field : {static_cast<ColorField*>(square), static_cast<ColorField*>(hueSlider),
                              static_cast<ColorField*>(alphaSlider)}) {
        connect(field, &ColorField::colorChanged, this, &ColorSelector::colorChanged);
        connect(field, &ColorField::colorCommitted, this, &ColorSelector::commitColor);
    }
    // An edit of a value is a finished step in itself: it changes and commits.
    connect(valuesWidget, &ColorValuesWidget::colorChanged, this, &ColorSelector::colorChanged);
    connect(valuesWidget, &ColorValuesWidget::colorChanged, this, &ColorSelector::commitColor);
    // The drag's last report already set the colour; the commit only says so.
    connect(pickerButton, &ColorPickerButton::colorPicked, this, &ColorSelector::colorChanged);
    connect(pickerButton, &ColorPickerButton::colorCommitted, this, &ColorSelector::commitColor);

    recentFrame = new QFrame(this);
    recentFrame->setObjectName(QStringLiteral("recentColors"));
    recentLayout = new FlowLayout(recentFrame);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    clearButton = new IconButton(QStringLiteral(":/ov/icons/clear_color.svg"), recentFrame);
    connect(clearButton, &QPushButton::clicked, this, &ColorSelector::clearClicked);
    recentLayout->addWidget(clearButton);
    clearButton->hide();
    controlsLayout->addWidget(recentFrame);

    // Every colour dialog holds its own object for the key; the settings
    // handler keeps them equal, so a colour applied in one dialog shows in
    // all the others.
    recentColors = std::make_unique<Setting>();
    connect(recentColors.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& newValue) { updateRecentButtons(newValue.toStringList()); });
    recentColors->init(recentColorsKey, QStringList(), Setting::Internal, Setting::NotSensitive, recentColorsGroup);
    if (recentColors->isDefault())
        emit recentColors->changed(recentColors->get(), recentColors->get());

    const ConfirmButton::ButtonRow row = ConfirmButton::createDialogButtons(
        this,
        {ConfirmButton(trString("Apply"), QDialog::Accepted, ConfirmButton::Primary),
         ConfirmButton(trString("Cancel"), QDialog::Rejected, ConfirmButton::Normal)},
        [this](DialogButton*, int code) { buttonFinished(code); });
    buttonFrame = row.frame;
    dialogButtons = row.buttonsByText;
    controlsLayout->addWidget(buttonFrame);

    frame.contentLayout->addWidget(controls);

    retranslate();
    new Translator(this, [this] { retranslate(); });
    // The dialog places itself: on its anchor the first time, then where the
    // user left it.
    frame.setAutoCenterOnParent(false);
}

ColorSelector::~ColorSelector() = default;

std::unique_ptr<Setting> ColorSelector::createRecentColorsSetting()
{
    return Setting::create(recentColorsKey, QStringList(), Setting::Internal, Setting::NotSensitive,
                           recentColorsGroup);
}

void ColorSelector::retranslate()
{
    clearButton->setToolTip(trString("Clear").tr());
    for (const char* text : {"Apply", "Cancel"}) {
        if (DialogButton* button = dialogButtons.value(QString::fromUtf8(text)))
            button->setText(trString(text).tr());
    }
}

void ColorSelector::show(const QColor& color, const TrString& title, QWidget* newAnchor)
{
    show(color, title, newAnchor, QRect(), QRect());
}

void ColorSelector::show(const QColor& color, const TrString& title, QWidget* newAnchor, const QRect& area,
                         const QRect& alsoClear)
{
    anchorArea = area;
    anchorClear = alsoClear;
    anchor = newAnchor;
    anchored = newAnchor != nullptr;
    if (!title.isEmpty())
        frame.setHeaderText(title);
    QDialog::show();
    // The owner already knows the colour it opens with: no change to report.
    currentColor = color;
    setColor(color);
    selecting = true;
}

void ColorSelector::setColor(const QColor& color)
{
    updating = true;
    square->setColor(color);
    hueSlider->setColor(color);
    alphaSlider->setColor(color);
    valuesWidget->setColor(color);
    updating = false;
    if (color != currentColor) {
        currentColor = color;
        emit selectedColorChanged(currentColor);
    }
}

void ColorSelector::setAndCommitColor(const QColor& color)
{
    const bool changed = color != currentColor;
    setColor(color);
    if (changed)
        emit colorCommitted();
}

void ColorSelector::colorChanged(const QColor& color)
{
    if (updating)
        return;
    setColor(color);
}

void ColorSelector::commitColor()
{
    if (updating)
        return;
    emit colorCommitted();
}

void ColorSelector::recentColorClicked(const QColor& color)
{
    setAndCommitColor(color);
}

void ColorSelector::clearClicked()
{
    selecting = false;
    setAndCommitColor(QColor());
    close();
}

void ColorSelector::buttonFinished(int code)
{
    if (code == QDialog::Accepted) {
        finishSelection();
        return;
    }
    // The close event reports the cancel.
    close();
}

void ColorSelector::showClearButton(bool show)
{
    clearButton->setVisible(show);
    clearButtonShown = show;
    updateRecentButtons(recentColors->get().toStringList());
}

void ColorSelector::showApplyCancel(bool show)
{
    buttonFrame->setVisible(show);
}

void ColorSelector::finishSelection()
{
    saveRecentColor();
    emit finishedSelectingColor(currentColor);
    selecting = false;
    close();
}

void ColorSelector::saveRecentColor()
{
    QStringList names = recentColors->get().toStringList();
    // An invalid colour is named as QColor names it: opaque black.
    const QString name = currentColor.name(QColor::HexArgb);
    names.removeOne(name);
    names.append(name);
    if (names.size() > maxRecentColors)
        names.removeFirst();
    recentColors->set(names);
}

void ColorSelector::removeRecentButton(int index)
{
    // Out of the row at once, deleted later: the button may be the one whose
    // click led here.
    ColorButton* button = recentButtons.takeAt(index).button;
    recentLayout->removeWidget(button);
    button->hide();
    button->deleteLater();
}

void ColorSelector::updateRecentButtons(QList<QString> names)
{
    // With the clear button the row's places hold it and the 17 newest.
    if (clearButtonShown && names.size() >= maxRecentColors)
        names.removeFirst();

    // The usual changes (a colour added, one moved to the end, the oldest
    // dropped) cost one button; the layout is laid out once at the end.
    recentLayout->setEnabled(false);
    for (int i = 0; i < names.size(); ++i) {
        while (i < recentButtons.size() && recentButtons.at(i).name != names.at(i))
            removeRecentButton(i);
        if (i < recentButtons.size())
            continue;
        const QColor color(names.at(i));
        auto* button = new ColorButton(color);
        button->setObjectName(QStringLiteral("recentColor"));
        connect(button, &QPushButton::clicked, this, [this, color] { recentColorClicked(color); });
        recentButtons.append({button, names.at(i)});
        // Right after the clear button: the row reads from newest to oldest.
        recentLayout->insertWidget(1, button);
    }
    while (recentButtons.size() > names.size())
        removeRecentButton(int(recentButtons.size()) - 1);
    recentLayout->setEnabled(true);
    for (QWidget* widget = recentFrame; widget && widget != this; widget = widget->parentWidget())
        widget->updateGeometry();
}

void ColorSelector::showEvent(QShowEvent* event)
{
    if (hasRememberedPosition) {
        move(rememberedPosition);
        frame.keepInsideScreen();
    } else {
        // Placed at the size it shows at, not at the one it had before its
        // first layout.
        adjustSize();
        if (anchorArea.isValid())
            frame.placeBeside(anchorArea, anchorClear);
        else
            frame.placeBeside(anchor);
    }
    placedPosition = pos();
    Dialog::showEvent(event);
}

void ColorSelector::closeEvent(QCloseEvent* event)
{
    if (anchored) {
        anchor = nullptr;
        anchored = false;
        // Kept only where the user took it: an untouched dialog opens
        // beside whatever it is opened for next.
        if (pos() != placedPosition) {
            rememberedPosition = pos();
            hasRememberedPosition = true;
        }
    }
    if (selecting) {
        if (buttonFrame->isVisibleTo(this)) {
            selecting = false;
            emit canceledSelectingColor();
        } else {
            saveRecentColor();
            emit finishedSelectingColor(currentColor);
            selecting = false;
        }
    }
    // QDialog closes by rejecting, which comes back here.
    inCloseEvent = true;
    Dialog::closeEvent(event);
    inCloseEvent = false;
}

void ColorSelector::reject()
{
    // QDialog would hide the window without a close event, and the end of
    // the selection would go unreported: go through close() instead.
    if (!inCloseEvent) {
        close();
        return;
    }
    Dialog::reject();
}
