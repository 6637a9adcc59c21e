/*
 * Shows one colour as editable text and numbers in a choice of notations, with one row of fields
 * per notation and a combo box that picks the row. Edits from all rows take the same path: a
 * handler builds a new QColor from currentColor and the edited part and passes it to setColor(),
 * which refills the row and emits colorChanged() if the colour differs. While setColor() runs, the
 * updating flag makes the handlers ignore the reports of the fields it fills. The chosen notation
 * is kept in a setting, and a change of that setting selects the matching row here.
 */
#include "framework/customize/colorvalueswidget.h"

#include "framework/core/colorutils.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/customize/colorspinbox.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"

#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

ColorValuesWidget::ColorValuesWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* mainLayout = new QHBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    typeBox = new ComboBox(this);
    // The item text is the enumerator's own name, such as "HEX", so renaming an enumerator changes
    // what the user sees. The item data is the type itself, which selectedType() reads back and
    // typeSettingChanged() searches for.
    for (ColorType type : {ColorType::HEX, ColorType::RGB, ColorType::HSB, ColorType::LAB, ColorType::CSS})
        typeBox->addItem(QString::fromLatin1(QMetaEnum::fromType<ColorType>().valueToKey(int(type))),
                         QVariant::fromValue(type));
    mainLayout->addWidget(typeBox);
    auto* rows = new QFrame(this);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(rows);

    // addRow() points this at the new row's layout each time, so the fields added after a call
    // land in that row.
    QHBoxLayout* row = nullptr;
    hexFrame = addRow(row);
    hexEdit = new LineEdit(hexFrame);
    // Room for six digits and a leading "#", which commitHex() skips.
    hexEdit->setMaxLength(7);
    row->addWidget(hexEdit);
    connect(hexEdit, &LineEdit::editingFinished, this, &ColorValuesWidget::commitHex);
    hexCopy = addCopyButton(row, hexEdit);
    hexAlpha = addField(row, 0, 100, &ColorValuesWidget::alphaEdited);

    rgbFrame = addRow(row);
    red = addField(row, 0, 255, &ColorValuesWidget::redEdited);
    green = addField(row, 0, 255, &ColorValuesWidget::greenEdited);
    blue = addField(row, 0, 255, &ColorValuesWidget::blueEdited);
    rgbAlpha = addField(row, 0, 100, &ColorValuesWidget::alphaEdited);

    hsbFrame = addRow(row);
    hue = addField(row, 0, 360, &ColorValuesWidget::hueEdited);
    saturation = addField(row, 0, 100, &ColorValuesWidget::saturationEdited);
    brightness = addField(row, 0, 100, &ColorValuesWidget::brightnessEdited);
    hsbAlpha = addField(row, 0, 100, &ColorValuesWidget::alphaEdited);

    labFrame = addRow(row);
    labL = addField(row, 0, 100, &ColorValuesWidget::lEdited);
    labA = addField(row, -128, 128, &ColorValuesWidget::aEdited);
    labB = addField(row, -128, 128, &ColorValuesWidget::bEdited);
    labAlpha = addField(row, 0, 100, &ColorValuesWidget::alphaEdited);

    cssFrame = addRow(row);
    cssEdit = new LineEdit(cssFrame);
    row->addWidget(cssEdit);
    connect(cssEdit, &LineEdit::editingFinished, this, &ColorValuesWidget::commitCss);
    cssCopy = addCopyButton(row, cssEdit);

    for (ColorSpinBox* alpha : {hexAlpha, rgbAlpha, hsbAlpha, labAlpha})
        alpha->setSuffix(QStringLiteral("%"));
    // All rows start hidden; the first setColor() call shows the one for the selected type.
    for (QFrame* frame : {hexFrame, rgbFrame, hsbFrame, labFrame, cssFrame}) {
        rowsLayout->addWidget(frame);
        frame->hide();
    }

    // Every widget holds its own object for the key; the settings handler
    // keeps them equal, which carries a switch from one widget to the rest.
    typeSetting = std::make_unique<Setting>();
    // Connected before init(), so that a change reported while the setting loads already reaches
    // the combo box.
    connect(typeSetting.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& newValue) { typeSettingChanged(newValue); });
    typeSetting->init(QStringLiteral("LastColorType"), QVariant::fromValue(ColorType::HEX),
                      Setting::Internal, Setting::NotSensitive, QStringLiteral("ColorPicker"));
    // A setting at its default is announced by hand, so that the box is set through
    // typeSettingChanged() in this case too.
    if (typeSetting->isDefault())
        emit typeSetting->changed(typeSetting->get(), typeSetting->get());
    // Connected only now, so that following the setting does not write it back.
    connect(typeBox, &QComboBox::currentIndexChanged, this, &ColorValuesWidget::typeSwitched);

    retranslate();
    new Translator(this, [this] { retranslate(); });
}

// Defined here, where Setting is a complete type, because destroying typeSetting deletes the
// object it owns.
ColorValuesWidget::~ColorValuesWidget() = default;

// Returns the new row's frame and hands its layout back through the reference. The constructor
// puts the frame into the column of rows later.
QFrame* ColorValuesWidget::addRow(QHBoxLayout*& layout)
{
    auto* frame = new QFrame(this);
    layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    return frame;
}

// The handler is connected last, so that setting the precision and range is not taken for an edit
// while the other fields are still missing.
ColorSpinBox* ColorValuesWidget::addField(QHBoxLayout* layout, double minimum, double maximum,
                                          void (ColorValuesWidget::*handler)(double))
{
    auto* field = new ColorSpinBox(layout->parentWidget());
    field->setPrecision(0);
    field->setRange(minimum, maximum);
    field->setStepButtonsVisible(false);
    layout->addWidget(field);
    connect(field, &SpinBox::valueChanged, this, handler);
    return field;
}

// The button copies the text as it stands in the edit at the time of the click, so a hex value
// goes to the clipboard without "#" when setColor() wrote it.
IconButton* ColorValuesWidget::addCopyButton(QHBoxLayout* layout, LineEdit* edit)
{
    auto* button = new IconButton(QStringLiteral(":/ov/icons/copy.svg"), layout->parentWidget());
    button->setFixedSize(15, 15);
    layout->addWidget(button);
    connect(button, &IconButton::clicked, this, [edit] {
        QGuiApplication::clipboard()->setText(edit->text(), QClipboard::Clipboard);
        if (ToolTipHandler::instance)
            ToolTipHandler::instance->showTip(nullptr, tr("Copied to clipboard!"), QCursor::pos());
    });
    return button;
}

void ColorValuesWidget::retranslate()
{
    hexCopy->setToolTip(tr("Copy HEX value to clipboard"));
    cssCopy->setToolTip(tr("Copy CSS value to clipboard"));
}

// The numeric fields of a type's row, alpha included. HEX has only its alpha field, and CSS has
// none because its alpha is part of the text.
QList<ColorSpinBox*> ColorValuesWidget::fieldsOf(ColorType type) const
{
    switch (type) {
    case ColorType::HEX: return {hexAlpha};
    case ColorType::RGB: return {red, green, blue, rgbAlpha};
    case ColorType::HSB: return {hue, saturation, brightness, hsbAlpha};
    case ColorType::LAB: return {labL, labA, labB, labAlpha};
    case ColorType::CSS: return {};
    }
    return {};
}

QFrame* ColorValuesWidget::rowOf(ColorType type) const
{
    switch (type) {
    case ColorType::HEX: return hexFrame;
    case ColorType::RGB: return rgbFrame;
    case ColorType::HSB: return hsbFrame;
    case ColorType::LAB: return labFrame;
    case ColorType::CSS: return cssFrame;
    }
    return hexFrame;
}

// With nothing selected the data is an invalid QVariant, the conversion fails and HEX is used.
ColorValuesWidget::ColorType ColorValuesWidget::selectedType() const
{
    QVariant data = typeBox->currentData();
    if (!data.convert(QMetaType::fromType<ColorType>()))
        return ColorType::HEX;
    return data.value<ColorType>();
}

// Fills only the row of the selected type; the others keep old contents until typeSwitched() calls
// this again for them. The flag goes up before the old row is hidden, so that reports caused by
// hiding it are ignored as well as those of the fields being filled.
void ColorValuesWidget::setColor(const QColor& color)
{
    updating = true;
    const ColorType type = selectedType();
    if (type != lastType)
        rowOf(lastType)->hide();
    rowOf(type)->show();

    const double alphaPercent = color.alphaF() * 100;
    switch (type) {
    case ColorType::HEX:
        // name() gives "#1a2b3c"; the field shows "1A2B3C".
        hexEdit->setText(color.name(QColor::HexRgb).mid(1).toUpper());
        hexAlpha->setValue(alphaPercent);
        break;
    case ColorType::RGB:
        red->setValue(color.red());
        green->setValue(color.green());
        blue->setValue(color.blue());
        rgbAlpha->setValue(alphaPercent);
        break;
    case ColorType::HSB:
        // Qt reports hue -1 for a grey, which lies below the field's range, so it shows as 0.
        hue->setValue(qMax(color.hsvHue(), 0));
        // Rounded to whole percent for display: a saturation of 0.336 shows as 34. currentColor
        // keeps the exact fraction for later edits.
        saturation->setValue(std::round(color.hsvSaturationF() * 100));
        brightness->setValue(std::round(color.valueF() * 100));
        hsbAlpha->setValue(alphaPercent);
        break;
    case ColorType::LAB: {
        const LABColor lab = qcolorToLAB(color);
        labL->setValue(lab.l);
        labA->setValue(lab.a);
        labB->setValue(lab.b);
        labAlpha->setValue(alphaPercent);
        break;
    }
    case ColorType::CSS:
        // Two significant digits are enough for the alpha: 128 of 255 is 0.50196 and is written
        // "0.5".
        if (alphaVisible)
            cssEdit->setText(QStringLiteral("rgba(%0, %1, %2, %3)")
                                 .arg(color.red())
                                 .arg(color.green())
                                 .arg(color.blue())
                                 .arg(QString::number(color.alphaF(), 'g', 2)));
        else
            cssEdit->setText(
                QStringLiteral("rgb(%0, %1, %2)").arg(color.red()).arg(color.green()).arg(color.blue()));
        break;
    }

    // QColor compares the colour specification too, so the same shade held as RGB and as HSV
    // counts as a change. The signal goes out before currentColor is updated: a listener that
    // passes the colour straight back to setColor() sets it off a second time and needs a guard of
    // its own, as ColorSelector has.
    if (color != currentColor)
        emit colorChanged(color);
    currentColor = color;
    lastType = type;
    updating = false;
}

// Puts the cursor in the text edit of the row on show, with its text selected. isVisibleTo() also
// works before the widget itself is on screen. For RGB, HSB and LAB neither edit is showing and
// nothing happens.
void ColorValuesWidget::selectColor()
{
    for (LineEdit* edit : {hexEdit, cssEdit}) {
        if (edit->isVisibleTo(this)) {
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            return;
        }
    }
}

// Besides hiding the fields, the flag chooses between rgba() and rgb() for the CSS text, which
// takes effect at the next setColor().
void ColorValuesWidget::setAlphaVisible(bool visible)
{
    alphaVisible = visible;
    for (ColorSpinBox* alpha : {hexAlpha, rgbAlpha, hsbAlpha, labAlpha})
        alpha->setVisible(visible);
}

// The type box and the copy buttons stay usable, so a read-only colour can still be viewed and
// copied in each notation.
void ColorValuesWidget::setReadOnly(bool readOnly)
{
    hexEdit->setReadOnly(readOnly);
    cssEdit->setReadOnly(readOnly);
    for (ColorType type : {ColorType::HEX, ColorType::RGB, ColorType::HSB, ColorType::LAB}) {
        for (ColorSpinBox* field : fieldsOf(type))
            field->setReadOnly(readOnly);
    }
}

// The width is measured by the RGB row, whichever row is showing, so that the hint does not depend
// on the height or width of the current row.
QSize ColorValuesWidget::sizeHint() const
{
    const QSize box = typeBox->sizeHint();
    return QSize(box.width() + layout()->spacing() + rgbFrame->sizeHint().width(), box.height());
}

QSize ColorValuesWidget::minimumSizeHint() const
{
    const QSize box = typeBox->minimumSizeHint();
    return QSize(box.width() + layout()->spacing() + rgbFrame->minimumSizeHint().width(), box.height());
}

void ColorValuesWidget::alphaEdited(double value)
{
    if (updating)
        return;
    QColor color = currentColor;
    // The field holds percent and QColor takes a fraction: 50 becomes 0.5.
    color.setAlphaF(float(value / 100));
    setColor(color);
}

void ColorValuesWidget::redEdited(double value)
{
    // The channels not edited are carried over as whole numbers from 0 to 255, and the result is
    // an RGB colour even if the current one was held as HSV.
    if (!updating)
        setColor(QColor::fromRgb(qRound(value), currentColor.green(), currentColor.blue(), currentColor.alpha()));
}

void ColorValuesWidget::greenEdited(double value)
{
    if (!updating)
        setColor(QColor::fromRgb(currentColor.red(), qRound(value), currentColor.blue(), currentColor.alpha()));
}

void ColorValuesWidget::blueEdited(double value)
{
    if (!updating)
        setColor(QColor::fromRgb(currentColor.red(), currentColor.green(), qRound(value), currentColor.alpha()));
}

void ColorValuesWidget::hueEdited(double value)
{
    // Degrees become a fraction of the circle: 180 gives 0.5. Saturation, brightness and alpha are
    // passed on as fractions, not as the rounded percentages shown in the fields.
    if (!updating)
        setColor(QColor::fromHsvF(float(value / 360), currentColor.hsvSaturationF(), currentColor.valueF(),
                                  currentColor.alphaF()));
}

// A grey's hue fraction is -1, so editing its saturation keeps it grey.
void ColorValuesWidget::saturationEdited(double value)
{
    if (!updating)
        setColor(QColor::fromHsvF(currentColor.hsvHueF(), float(value / 100), currentColor.valueF(),
                                  currentColor.alphaF()));
}

void ColorValuesWidget::brightnessEdited(double value)
{
    if (!updating)
        setColor(QColor::fromHsvF(currentColor.hsvHueF(), currentColor.hsvSaturationF(), float(value / 100),
                                  currentColor.alphaF()));
}

void ColorValuesWidget::lEdited(double value)
{
    labEdited(0, value);
}

void ColorValuesWidget::aEdited(double value)
{
    labEdited(1, value);
}

void ColorValuesWidget::bEdited(double value)
{
    labEdited(2, value);
}

// The component is 0 for l, 1 for a and 2 for b; the conditional expression yields a reference to
// that member, so the assignment writes into lab.
void ColorValuesWidget::labEdited(int component, double value)
{
    if (updating)
        return;
    // The components not edited keep their full precision.
    LABColor lab = qcolorToLAB(currentColor);
    (component == 0 ? lab.l : component == 1 ? lab.a : lab.b) = value;
    QColor color = LABToQColor(lab);
    // The alpha is not among the three LAB components, so it is taken over from the current
    // colour.
    color.setAlpha(currentColor.alpha());
    setColor(color);
}

void ColorValuesWidget::commitHex()
{
    if (updating)
        return;
    // Six digits are tried before three, otherwise "1A2B3C" would be read as "1A2". The pattern is
    // not anchored, which lets it pass over a leading "#". Three digits are doubled by QColor:
    // "FA0" becomes #FFAA00.
    static const QRegularExpression pattern(QStringLiteral("([A-Fa-f0-9]{6}|[A-Fa-f0-9]{3})"));
    const QRegularExpressionMatch match = pattern.match(hexEdit->text());
    if (!match.hasMatch()) {
        // Setting the current colour again emits nothing but rewrites the field, which discards
        // the unreadable text.
        setColor(currentColor);
        return;
    }
    // Hex carries no alpha: the result is opaque.
    const QString digits = match.captured(1);
    const QColor parsed(QStringLiteral("#") + digits);
    // An invalid QColor also names itself "#000000", so that name counts as a failed parse unless
    // the digits really spell black.
    const bool black = digits == QLatin1String("000000") || digits == QLatin1String("000");
    if (!black && parsed.name() == QLatin1String("#000000"))
        setColor(currentColor);
    else
        setColor(parsed);
}

void ColorValuesWidget::commitCss()
{
    if (updating)
        return;
    static const QRegularExpression pattern(
        QStringLiteral("rgba\\(([0-9]+),\\s*([0-9]+),\\s*([0-9]+),\\s*([0-9.]+)\\)"));
    const QRegularExpressionMatch match = pattern.match(cssEdit->text());
    // The last captured index is 4 only when all three channels and the alpha were found; without
    // a match it is -1, and the old text is restored.
    if (match.lastCapturedIndex() != 4) {
        setColor(currentColor);
        return;
    }
    // Out-of-range numbers would make an invalid colour, which owners read as
    // no colour at all; the nearest valid value is what the user meant.
    auto channel = [&match](int group) { return qBound(0, match.captured(group).toInt(), 255); };
    const float alpha = qBound(0.0f, match.captured(4).toFloat(), 1.0f);
    // The conversion to int drops the fraction: an alpha of 0.5 gives 127.5 and is stored as 127.
    setColor(QColor::fromRgb(channel(1), channel(2), channel(3), int(alpha * 255)));
}

// Refills and shows the newly selected row first; the colour is unchanged, so no colorChanged()
// goes out. Storing the type then passes the switch on to the other widgets.
void ColorValuesWidget::typeSwitched()
{
    setColor(currentColor);
    typeSetting->set(typeBox->currentData());
}

// Setting the index the box already has emits no currentIndexChanged, which ends the round trip
// between typeSwitched() and the setting. A value that matches no item leaves the selection as it
// is.
void ColorValuesWidget::typeSettingChanged(const QVariant& newValue)
{
    const int index = typeBox->findData(newValue, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        typeBox->setCurrentIndex(index);
}
