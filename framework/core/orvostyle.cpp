/*
 * Draws and measures the parts of the interface that have their own look and hands the rest to
 * QCommonStyle. Qt calls the public overrides; where an element needs a special option type they
 * check it first, and the private draw functions cast again without a test, relying on that check.
 * Colours and measures come from the option and from widget properties read by name, so this layer
 * needs no header of the widgets above it. Icons are rendered, tinted and cached inside const draw
 * calls without a lock, so drawing has to stay on one thread.
 */
#include "orvostyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFontInfo>
#include <QPainter>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QWidget>

namespace {
// The framework's context menu and tree view live above this layer; they are
// recognised by class name and read through their properties.
bool isContextMenu(const QWidget* widget)
{
    // The name is compared with those in the widget's meta-object chain, so subclasses match as
    // well. Renaming the class without changing this string would silently switch its special
    // sizes off.
    return widget && widget->inherits("ContextMenu");
}

bool isTreeView(const QWidget* widget)
{
    return widget && widget->inherits("TreeView");
}

int intProperty(const QWidget* widget, const char* name)
{
    // An unset property yields an invalid QVariant, which converts to 0, so a missing measure
    // simply adds nothing.
    return widget ? widget->property(name).toInt() : 0;
}

int reservedShortcutWidth(const QWidget* widget)
{
    int width = 0;
    // Invoking a method that does not exist makes Qt log a warning, so it is looked up first; a
    // widget without it reserves 0. The widget must not be null here, which the isContextMenu test
    // in sizeFromContents ensures.
    if (widget->metaObject()->indexOfMethod("getReservedShortcutWidth()") < 0)
        return width;
    // A direct call has finished when invokeMethod returns, so width is filled in by then. The
    // cast is needed because invokeMethod takes a non-const object.
    QMetaObject::invokeMethod(const_cast<QWidget*>(widget), "getReservedShortcutWidth", Qt::DirectConnection,
                              Q_RETURN_ARG(int, width));
    return width;
}

// A colour property of the widget being drawn, when it is set and valid.
bool colorProperty(const QWidget* widget, const char* name, QColor& color)
{
    if (!widget)
        return false;
    // On each failing path color keeps its old value, so a caller can preset a fallback and ignore
    // the result, as drawBranch does.
    const QVariant value = widget->property(name);
    if (!value.isValid())
        return false;
    const QColor candidate = value.value<QColor>();
    if (!candidate.isValid())
        return false;
    color = candidate;
    return true;
}

QPalette::ColorGroup itemColorGroup(const QStyleOption* option, const QWidget* widget)
{
    // With a widget its own enabled state decides and the option's flag is not consulted. Disabled
    // takes precedence over inactive, so a disabled widget looks the same whether or not its
    // window is active.
    const bool enabled = widget ? widget->isEnabled() : bool(option->state & QStyle::State_Enabled);
    if (!enabled)
        return QPalette::Disabled;
    if (!(option->state & QStyle::State_Active))
        return QPalette::Inactive;
    return QPalette::Normal;
}
} // namespace

OrvoStyle::SkinIcon::SkinIcon(QString resourcePath)
    : path(std::move(resourcePath))
{
}

void OrvoStyle::SkinIcon::draw(QPainter* painter, const QColor& color, const QRectF& rect) const
{
    // The image is rendered in device pixels to stay sharp on scaled screens: a 16 x 16 rectangle
    // at ratio 2 gives a 32 x 32 image.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize size = (rect.size() * ratio).toSize();
    // A rectangle that rounds to no pixels would give a null image, on which no painter can work.
    if (size.isEmpty())
        return;
    // Opaque black at 32 x 32 pixels becomes "#ff000000/32x32". Alpha is part of the key because
    // it changes the tinted image. The ratio is not: 16 units at ratio 2 and 32 units at ratio 1
    // share an entry, which works because drawImage below fits the image into rect whatever its
    // ratio.
    const QString cacheKey = color.name(QColor::HexArgb) + QLatin1Char('/') + QString::number(size.width())
        + QLatin1Char('x') + QString::number(size.height());
    auto it = cache.find(cacheKey);
    if (it == cache.end()) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        QPainter iconPainter(&image);
        renderer.render(&iconPainter);
        // SourceIn keeps the coverage of what was rendered and replaces its colour, so smooth
        // edges survive: a pixel that was half opaque ends up with the new colour at half of that
        // colour's opacity. The transparent fill above is what keeps the background out of this.
        iconPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        iconPainter.fillRect(image.rect(), color);
        // Painting ends before the image goes into the cache, because copying a QImage with an
        // active painter makes a deep copy instead of sharing the data.
        iconPainter.end();
        image.setDevicePixelRatio(ratio);
        it = cache.insert(cacheKey, image);
    }
    painter->drawImage(rect, *it);
}

OrvoStyle::OrvoStyle()
    : arrowUp(QStringLiteral(":/ov/icons/arrow_up.svg"))
    , arrowDown(QStringLiteral(":/ov/icons/arrow_down.svg"))
    , arrowRight(QStringLiteral(":/ov/icons/arrow_right.svg"))
    , arrowLeft(QStringLiteral(":/ov/icons/arrow_left.svg"))
    , checkMark(QStringLiteral(":/ov/icons/check.svg"))
{
}

OrvoStyle::~OrvoStyle() = default;

void OrvoStyle::polish(QWidget* widget)
{
    QCommonStyle::polish(widget);
    // With WA_Hover Qt repaints the button when the mouse enters or leaves it, so hover looks
    // appear and vanish in time. Clearing WA_OpaquePaintEvent has Qt paint the background beneath
    // first, which a button that leaves pixels untouched needs.
    if (qobject_cast<QAbstractButton*>(widget)) {
        widget->setAttribute(Qt::WA_Hover, true);
        widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
}

void OrvoStyle::unpolish(QWidget* widget)
{
    QCommonStyle::unpolish(widget);
    if (qobject_cast<QAbstractButton*>(widget))
        widget->setAttribute(Qt::WA_Hover, false);
}

int OrvoStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_Slider_SnapToValue:
    case SH_PrintDialog_RightAlignButtons:
    case SH_FontDialog_SelectAssociatedText:
    case SH_MenuBar_AltKeyNavigation:
    case SH_ComboBox_ListMouseTracking:
    case SH_Menu_MouseTracking:
    case SH_MenuBar_MouseTracking:
    case SH_ItemView_ChangeHighlightOnFocus:
    case SH_TitleBar_NoBorder:
    case SH_Slider_StopMouseOverSlider:
    case SH_Button_FocusPolicy:
    case SH_TitleBar_AutoRaise:
    case SH_ItemView_ShowDecorationSelected:
    case SH_WizardStyle:
    case SH_ScrollBar_Transient:
        // Two of these hints are enumerations and not a yes or no: 1 is Qt::TabFocus for
        // SH_Button_FocusPolicy, so buttons take focus by Tab but not by a click, and
        // QWizard::ModernStyle for SH_WizardStyle.
        return 1;
    case SH_MainWindow_SpaceBelowMenuBar:
    case SH_Menu_AllowActiveAndDisabled:
    case SH_ScrollView_FrameOnlyAroundContents:
    case SH_ToolBox_SelectedPageTitleBold:
    case SH_RubberBand_Mask:
    case StyleHint(72): // the former spell-check underline style hint
    case SH_FocusFrame_AboveWidget:
    case SH_Menu_SubMenuUniDirectionFailCount:
    case SH_Menu_SubMenuSloppySelectOtherActions:
    case SH_Menu_SubMenuSloppyCloseTimeout:
    case SH_Menu_SubMenuResetWhenReenteringParent:
        return 0;
    case SH_Menu_SubMenuPopupDelay:
        // Milliseconds the mouse rests on an entry before its submenu opens.
        return 225;
    case SH_MessageBox_TextInteractionFlags:
        return Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse;
    case SH_ComboBox_Popup:
        // A box with fixed choices opens like a menu, an editable one as a plain list below its
        // text field.
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option))
            return combo->editable ? 0 : 1;
        return 0;
    case SH_Table_GridLineColor:
        // The colour is returned as the int form of its QRgb value. darker(120) divides the
        // brightness by 1.2, so a window grey of 240 gives grid lines of 200.
        if (option)
            return int(option->palette.color(QPalette::Window).darker(120).rgba());
        return 0;
    default:
        return QCommonStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize OrvoStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                  const QWidget* widget) const
{
    if (type == CT_MenuItem && isContextMenu(widget)) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            // Other item types, the default item among them, fall through to QCommonStyle's size.
            if (item->menuItemType == QStyleOptionMenuItem::Normal
                || item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                const int checkSpace = item->checkType != QStyleOptionMenuItem::NotCheckable
                    ? intProperty(widget, "itemCheckExtraSpace")
                    : 0;
                // Contents 100 wide, 40 reserved for shortcuts, a margin of 10 and a check space
                // of 20 give 100 + 40 + 20 + 20 = 180. The height ignores the contents: a font 16
                // high with a margin of 4 gives 24.
                const int width = contentsSize.width() + reservedShortcutWidth(widget)
                    + 2 * intProperty(widget, "itemHMargin") + checkSpace;
                const int height = item->fontMetrics.height() + 2 * intProperty(widget, "itemVMargin");
                return QSize(width, height);
            }
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(contentsSize.width(), intProperty(widget, "separatorHeight"));
        }
    }
    return QCommonStyle::sizeFromContents(type, option, contentsSize, widget);
}

void OrvoStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    switch (element) {
    case CE_MenuItem:
        // The cast yields null for a missing option or one of another type; those go on to
        // QCommonStyle, and drawMenuItem can use its own cast untested.
        if (qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            drawMenuItem(option, painter, widget);
            return;
        }
        break;
    case CE_RubberBand:
        if (qstyleoption_cast<const QStyleOptionRubberBand*>(option)) {
            drawRubberBand(option, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QCommonStyle::drawControl(element, option, painter, widget);
}

void OrvoStyle::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    painter->save();
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    if (enabled && selected) {
        painter->fillRect(item->rect, item->palette.color(QPalette::Highlight));
        painter->setPen(item->palette.color(QPalette::HighlightedText));
    } else {
        painter->setPen(item->palette.color(QPalette::WindowText));
    }

    // An item 200 x 30 at the origin with 40 reserved gets text from x = 15 to 161 and y = 8 to
    // 21: the right edge is 199 + 2 - 40. visualRect mirrors the result for right-to-left layouts.
    const QRect textRect =
        visualRect(item->direction, item->rect, item->rect.adjusted(15, 8, 2 - item->reservedShortcutWidth, -8));
    if (!item->text.isEmpty()) {
        QFont font = item->font;
        // A font set in pixels reports no point size of its own; QFontInfo supplies the size
        // actually in use.
        font.setPointSizeF(QFontInfo(font).pointSizeF());
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setWeight(QFont::Bold);
        painter->setFont(font);
        const QString text = QFontMetrics(font).elidedText(item->text, Qt::ElideMiddle, textRect.width());

        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip | Qt::TextShowMnemonic;
        // The & markers are left out of the drawn text either way; this flag only drops the
        // underline.
        if (!styleHint(SH_UnderlineShortcut, item, widget))
            flags |= Qt::TextHideMnemonic;
        // The light copy, one pixel down and to the right, has to come first so that the text
        // proper lies on top of it and looks engraved.
        if (!enabled && styleHint(SH_EtchDisabledText, item, widget)) {
            painter->setPen(item->palette.color(QPalette::Light));
            painter->drawText(textRect.translated(1, 1), flags, text);
            painter->setPen(item->palette.color(QPalette::WindowText));
        }
        painter->drawText(textRect, flags, text);
    }
    painter->restore();
}

void OrvoStyle::drawRubberBand(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    painter->save();
    painter->setPen(option->palette.color(QPalette::Active, QPalette::Window));
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel shift puts the one-pixel outline on pixel centres, where antialiasing does
    // not blur it. With the width reduced by 1 below, a band 10 wide runs from 0.5 to 9.5 and
    // stays inside its rectangle.
    painter->translate(0.5, 0.5);
    const QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
    if (highlight.alpha() > 0) {
        // Halving and adding 110 gives a paler tint of the highlight: a channel of 0 becomes 110,
        // 200 becomes 210 and 255 becomes 237.
        QColor fill(qMin(highlight.red() / 2 + 110, 255), qMin(highlight.green() / 2 + 110, 255),
                    qMin(highlight.blue() / 2 + 110, 255));
        // A band that is a window of its own is filled opaquely; inside another widget, or without
        // one, the low alpha lets the contents show through.
        fill.setAlpha(widget && widget->isWindow() ? 255 : 80);
        painter->setBrush(fill);
    } else {
        painter->setBrush(Qt::NoBrush);
    }
    const QRect& r = option->rect;
    painter->drawRoundedRect(QRectF(r.left(), r.top(), r.width() - 1, r.height() - 1), 1, 1);
    painter->restore();
}

void OrvoStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    switch (element) {
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight: {
        // Only enabled or disabled counts here, so arrows do not change colour when their window
        // loses focus.
        const QPalette::ColorGroup group = option->state & State_Enabled ? QPalette::Active : QPalette::Disabled;
        const QColor color = option->palette.color(group, QPalette::WindowText);
        const SkinIcon& icon = element == PE_IndicatorArrowUp ? arrowUp
            : element == PE_IndicatorArrowDown                ? arrowDown
            : element == PE_IndicatorArrowLeft                ? arrowLeft
                                                              : arrowRight;
        icon.draw(painter, color, option->rect);
        return;
    }
    case PE_IndicatorMenuCheckMark:
        checkMark.draw(painter, option->palette.color(QPalette::Active, QPalette::WindowText), option->rect);
        return;
    case PE_IndicatorBranch:
        drawBranch(option, painter, widget);
        return;
    case PE_IndicatorItemViewItemDrop: {
        const QRect& r = option->rect;
        // A null rectangle means there is no drop position to show. Height 0 marks a place between
        // two items and gives a line; otherwise the target item is framed.
        if (r.isNull())
            return;
        if (r.height() == 0)
            painter->drawLine(r.topLeft(), r.topRight());
        else
            painter->drawRect(r);
        return;
    }
    case PE_PanelItemViewItem:
        if (qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            drawItemViewItemPanel(option, painter, widget);
            return;
        }
        break;
    case PE_PanelItemViewRow:
        if (qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            drawItemViewRowPanel(option, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QCommonStyle::drawPrimitive(element, option, painter, widget);
}

void OrvoStyle::drawBranch(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // This colour stays in force when the widget does not set the property asked for below.
    QColor color = option->palette.color(QPalette::WindowText);
    if (option->state & State_Children) {
        if (option->state & State_Selected)
            colorProperty(widget, "textHoverColor", color);
        else if (option->state & State_MouseOver)
            colorProperty(widget, "textSelectedColor", color);
        // setLeft moves only the left edge, so the arrow is also fitted into less width: a cell 20
        // wide with a padding of 4 leaves it 16.
        QRect rect = option->rect;
        if (isTreeView(widget))
            rect.setLeft(rect.left() + intProperty(widget, "expanderIconPadding"));
        (option->state & State_Open ? arrowDown : arrowRight).draw(painter, color, rect);
        return;
    }

    // Connecting lines appear only in tree views that take part in drag and drop; cells with an
    // expander have already returned above.
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    if (!isTreeView(widget) || !view || view->dragDropMode() == QAbstractItemView::NoDragDrop)
        return;
    colorProperty(widget, "branchColor", color);
    const QRect& r = option->rect;
    // For a 20 x 16 cell at the origin this is (10, 8).
    const QPoint mid(r.left() + (r.right() - r.left() + 1) / 2, r.top() + (r.bottom() - r.top() + 1) / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Both corners of these rectangles are included, so each filled strip is exactly one pixel
    // thick, whatever pen the painter has.
    if (option->state & State_Item)
        painter->fillRect(QRect(mid, QPoint(r.right(), mid.y())), color);
    if (option->state & State_Sibling)
        painter->fillRect(QRect(mid, QPoint(mid.x(), r.bottom())), color);
    // In the 20 x 16 cell a last child gets column 10 from row 0 to 7 and row 8 to the right edge,
    // an L. A sibling below extends the column to the bottom, a T; a sibling alone gives a plain
    // vertical line.
    if (option->state & (State_Open | State_Item | State_Sibling))
        painter->fillRect(QRect(QPoint(mid.x(), r.top()), QPoint(mid.x(), mid.y() - 1)), color);
    painter->restore();
}

void OrvoStyle::drawItemViewItemPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    const QPalette::ColorGroup group = itemColorGroup(option, widget);
    const bool selected = item->state & State_Selected;
    // The highlight covers the whole item here, so the item's own background is skipped.
    if (item->showDecorationSelected && selected) {
        painter->fillRect(item->rect, item->palette.brush(group, QPalette::Highlight));
        return;
    }
    if (item->backgroundBrush.style() != Qt::NoBrush) {
        // Starting the brush at the item's corner makes a textured background look the same in
        // each item wherever it is scrolled. The old origin is put back by hand because the
        // painter's state is not saved here.
        const QPointF oldOrigin = painter->brushOrigin();
        painter->setBrushOrigin(item->rect.topLeft());
        painter->fillRect(item->rect, item->backgroundBrush);
        painter->setBrushOrigin(oldOrigin);
    }
    if (selected) {
        // Without full decoration only the text area is highlighted, on top of the background just
        // painted.
        const QRect textRect = subElementRect(SE_ItemViewItemText, item, widget);
        painter->fillRect(textRect, item->palette.brush(group, QPalette::Highlight));
    }
}

void OrvoStyle::drawItemViewRowPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    const QPalette::ColorGroup group = itemColorGroup(option, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The first matching state decides: selection, then hover, then the alternate stripe. The
    // fills do not add up, so translucent colours are not mixed.
    if (item->state & State_Selected) {
        painter->fillRect(item->rect, item->palette.brush(group, QPalette::Highlight));
    } else if ((item->state & State_MouseOver) && widget && item->showDecorationSelected) {
        QColor hover;
        if (colorProperty(widget, "hoverColor", hover))
            painter->fillRect(item->rect, hover);
    } else if (item->features & QStyleOptionViewItem::Alternate) {
        painter->fillRect(item->rect, item->palette.brush(group, QPalette::AlternateBase));
    }
    painter->restore();
}
