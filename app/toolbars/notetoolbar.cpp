#include "notetoolbar.h"

#include "app/startup/applicationutils.h"
#include "app/toolbars/colorselectorcommandmanager.h"
#include "app/toolbars/notesettings.h"
#include "app/toolbars/toolbarplacement.h"
#include "framework/actions/action.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/core/trstring.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/fontcombobox.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/toolbarbutton.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIntValidator>
#include <QTextCharFormat>

namespace {
// The part of the three colour icons that shows the colour: the bar under
// the glyph.
constexpr int colorBarPart = 0;

TrString noteToolbarText(const char* text)
{
    return TrString(QStringLiteral("NoteToolbar"), QString::fromUtf8(text));
}
} // namespace

NoteToolbar::NoteToolbar(QWidget* parent, OverlayLayoutProvider* provider, CommandHandler& handler)
    : Toolbar(parent)
    , layoutProvider(provider)
{
    if (layoutProvider)
        connect(layoutProvider, &OverlayLayoutProvider::availableRectChanged, this, &NoteToolbar::updatePosition);

    lastTextColor = NoteSettings::lastTextColor().create();
    lastBackgroundColor = NoteSettings::lastBackgroundColor().create();
    lastFontFamily = NoteSettings::lastFontFamily().create();
    lastStyle = NoteSettings::lastStyle().create(NoteSettings::lastStyleOptions());
    committedColors = {lastTextColor->get<QColor>(), QColor(), lastBackgroundColor->get<QColor>()};
    effectiveColors = {QColor(), QColor(), QColor()};

    colorSelectorManager = new ColorSelectorCommandManager(this, handler);
    connect(colorSelectorManager, &ColorSelectorCommandManager::colorUpdated, this,
            &NoteToolbar::updateColorInternal);
    connect(colorSelectorManager, &ColorSelectorCommandManager::colorCommitted, this,
            &NoteToolbar::commitColorInternal);

    // The font box would start from the toolbar's font as it is now; new
    // notes take their size and style from it with the last-used family.
    startFont = font();
    new Translator(parent ? static_cast<QObject*>(parent) : this, [this] { translateNoteStyles(); });

    QWidget::hide();
}

NoteToolbar::~NoteToolbar() = default;

void NoteToolbar::createComboBoxes()
{
    if (fontSizeComboBox)
        return;
    fontSizeComboBox = new ComboBox(this);
    const int applicationSize = QApplication::font().pointSize();
    int current = -1;
    for (int size : QFontDatabase::standardSizes()) {
        if (size == applicationSize)
            current = fontSizeComboBox->count();
        fontSizeComboBox->addItem(QString::number(size));
    }
    // A font set in pixels has no point size, and so no current size.
    fontSizeComboBox->setCurrentIndex(current);
    fontSizeComboBox->setEditable(true);
    fontSizeComboBox->setCompleter(nullptr);
    fontSizeComboBox->setFixedWidth(50);
    fontSizeComboBox->setValidator(new QIntValidator(1, 72, fontSizeComboBox));
    // A typed size, or a note's size that the list lacks, is appended; it is
    // moved into order once the box has finished with it.
    connect(
        fontSizeComboBox->model(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int) { sortInsertedSize(first); }, Qt::QueuedConnection);

    fontComboBox = new FontComboBox(this);
    fontComboBox->setFixedWidth(100);

    noteStyleComboBox = new ComboBox(this);
    for (const char* style : {"Comfortable", "Compact"}) {
        const TrString text = noteToolbarText(style);
        noteStyleComboBox->addItem(text.sourceText(), QVariant::fromValue(text));
    }
    translateNoteStyles();
}

void NoteToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

QRect NoteToolbar::parentBounds() const
{
    return layoutProvider ? layoutProvider->availableOverlayRect() : Toolbar::parentBounds();
}

QRect NoteToolbar::keepClearArea() const
{
    QRect area = Toolbar::keepClearArea();
    const QWidget* parent = parentWidget();
    if (parent && trackRect.isValid())
        area |= trackRect.toAlignedRect().translated(parent->mapToGlobal(QPoint(0, 0)));
    return area;
}

QRect NoteToolbar::reposition(const QRect& current)
{
    return placeAboveOrBelow(*this, trackRect, current);
}

QColor NoteToolbar::shownColor(const QColor& color, ColorType type) const
{
    if (color.isValid())
        return color;
    switch (type) {
    case TextColor:
        return noteTextColor;
    case HighlightColor:
        return QColor(0, 0, 0, 0);
    case BackgroundColor:
        return noteBackgroundColor;
    }
    return color;
}

ToolbarButton* NoteToolbar::colorButton(ColorType type) const
{
    switch (type) {
    case TextColor:
        return textColorButton;
    case HighlightColor:
        return highlightColorButton;
    case BackgroundColor:
        return backgroundColorButton;
    }
    return nullptr;
}

void NoteToolbar::showColorSelector(ColorType type)
{
    static const QList<TrString> titles = {noteToolbarText("Select text color"),
                                           noteToolbarText("Select highlight color"),
                                           noteToolbarText("Select background color")};
    // Opening first: a live colour of the other type still pending is
    // committed by it, and must be booked under the type that produced it.
    // Beside the notes it colours, clear of this bar, not beside the window:
    // the notes stay in view while the colour is tried on them.
    QRect notes;
    if (QWidget* view = parentWidget())
        notes = QRect(view->mapToGlobal(trackRect.toAlignedRect().topLeft()), trackRect.toAlignedRect().size());
    // The bar as drawn, without the margin its shadow takes.
    const int shadow = getDropShadow();
    const QRect bar = QRect(mapToGlobal(QPoint(0, 0)), size()).adjusted(shadow, shadow, -shadow, -shadow);
    colorSelectorManager->showSelector(titles.value(type), parentWidget(), notes, isVisible() ? bar : QRect());
    currentColorType = type;
    QColor start = effectiveColors.value(type);
    // No highlight shows as transparent; the dialog starts opaque.
    if (start.alpha() == 0)
        start.setAlpha(255);
    colorSelectorManager->setColor(start);
}

void NoteToolbar::updateColorInternal(const QColor& color)
{
    updateColor(color, currentColorType);
    if (ToolbarButton* button = colorButton(currentColorType))
        button->setIconPartColor(colorBarPart, shownColor(color, currentColorType));
}

void NoteToolbar::commitColorInternal(const QColor& color)
{
    const ColorType type = currentColorType;
    const QColor effective = shownColor(color, type);
    // A highlight is never remembered: new notes start without one.
    if (type == TextColor)
        setColorSetting(lastTextColor.get(), color);
    else if (type == BackgroundColor)
        setColorSetting(lastBackgroundColor.get(), color);

    // Before the lists change, so that the derived toolbar still finds the
    // colour from before this choice.
    commitColor(color, effective, type);

    committedColors[type] = color;
    effectiveColors[type] = effective;
    if (ToolbarButton* button = colorButton(type))
        button->setIconPartColor(colorBarPart, effective);
    colorSelectorManager->setColor(effective);
}

void NoteToolbar::updateColorButtons(const QTextCharFormat& format, const QColor& noteBackground, bool record)
{
    const QBrush noBrush;
    const QColor text = format.foreground() == noBrush ? QColor() : format.foreground().color();
    const QColor highlight = format.background() == noBrush ? QColor() : format.background().color();
    const QList<QColor> shown = {shownColor(text, TextColor), shownColor(highlight, HighlightColor),
                                 shownColor(noteBackground, BackgroundColor)};
    for (ColorType type : {TextColor, HighlightColor, BackgroundColor}) {
        if (ToolbarButton* button = colorButton(type))
            button->setIconPartColor(colorBarPart, shown.at(type));
    }
    if (!record)
        return;

    effectiveColors = shown;
    committedColors[TextColor] = text;
    // A link's colour is the theme's, not one the user chose for text.
    if (!format.isAnchor())
        setColorSetting(lastTextColor.get(), text);
    committedColors[HighlightColor] = highlight;
    committedColors[BackgroundColor] = noteBackground;
    setColorSetting(lastBackgroundColor.get(), noteBackground);
    colorSelectorManager->setColor(effectiveColors.at(currentColorType));
}

void NoteToolbar::updateFontButtons(const QFont& font)
{
    if (!fontSizeComboBox)
        return;
    const int pixels = font.pixelSize() >= 0 ? font.pixelSize() : pointSizeToPixelSize(font.pointSize());
    const QString size = QString::number(pixelSizeToPointSize(pixels));
    const Qt::MatchFlags exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    int index = fontSizeComboBox->findText(size, exact);
    if (index < 0) {
        fontSizeComboBox->addItem(size);
        index = fontSizeComboBox->findText(size, exact);
    }
    fontSizeComboBox->setCurrentIndex(index);

    const QString family = QFontInfo(font).family();
    fontComboBox->setCurrentIndex(fontComboBox->findText(family, exact));
    lastFontFamily->set(family);

    if (boldAction)
        boldAction->setChecked(font.weight() > QFont::Medium);
    if (italicAction)
        italicAction->setChecked(font.style() != QFont::StyleNormal);
    if (underlineAction)
        underlineAction->setChecked(font.underline());
    if (strikethroughAction)
        strikethroughAction->setChecked(font.strikeOut());
}

void NoteToolbar::updateNoteStyle(int style)
{
    if (noteStyleComboBox)
        noteStyleComboBox->setCurrentIndex(style);
    lastStyle->set(style);
}

void NoteToolbar::setColorSetting(Setting* setting, const QColor& color)
{
    setting->set(color.isValid() ? color.name(QColor::HexArgb) : QString());
}

void NoteToolbar::sortInsertedSize(int row)
{
    if (resortingSizes) {
        // The insertion below, coming back.
        resortingSizes = false;
        return;
    }
    if (!fontSizeComboBox || row < 0 || row >= fontSizeComboBox->count())
        return;
    const QString text = fontSizeComboBox->itemText(row);
    const int value = text.toInt();
    int target = row;
    for (int i = 0; i < fontSizeComboBox->count(); ++i) {
        if (fontSizeComboBox->itemText(i).toInt() > value) {
            target = i;
            break;
        }
    }
    // Taking the row out first shifts the rows after it.
    if (target > row)
        --target;
    resortingSizes = true;
    fontSizeComboBox->removeItem(row);
    fontSizeComboBox->insertItem(target, text);
    fontSizeComboBox->setCurrentIndex(target);
}

void NoteToolbar::translateNoteStyles()
{
    if (!noteStyleComboBox)
        return;
    for (int i = 0; i < noteStyleComboBox->count(); ++i)
        noteStyleComboBox->setItemText(i, qvariant_cast<TrString>(noteStyleComboBox->itemData(i)).tr());
}
