/*
 * Draws the relink table: a state icon in the first column, an indented path in the second and a
 * button in the third. Setting a colour recolours that state's SVG and reloads its renderer, and
 * paint picks the renderer by the row's StateRole. That role holds either an Error type or one of
 * the delegate's own states, so icons and tooltips switch over both kinds of value. The
 * indentation comes from DepthRole and must be the same in paint and sizeHint.
 */
#include "app/saveload/relinktabledelegate.h"

#include "framework/core/colorutils.h"
#include "framework/widgets/tooltip.h"
#include "framework/core/error.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QString translate(const char* text)
{
    return QCoreApplication::translate("RelinkTableDelegate", text);
}

int depthOf(const QModelIndex& index)
{
    return index.data(RelinkTableDelegate::DepthRole).toInt();
}

} // namespace

RelinkTableDelegate::RelinkTableDelegate(QObject* parent)
    : ItemViewDelegate(parent, {EmptyColumn, LabelColumn, ButtonColumn})
{
}

void RelinkTableDelegate::loadIcon(QSvgRenderer*& renderer, const QString& path, const QColor& color)
{
    // The reference lets the first call fill the member. Later colours reload the same renderer,
    // which the delegate owns as its parent.
    if (!renderer)
        renderer = new QSvgRenderer(this);
    QString svg;
    QFile resource(path);
    if (resource.open(QIODevice::ReadOnly))
        svg = QString::fromUtf8(resource.readAll());
    // The colour's own alpha becomes the icon's opacity.
    svg = replaceSvgColor(svg, QStringLiteral("fill"), color, AlphaFromColor);
    renderer->load(svg.toUtf8());
    // A view that is the delegate's parent is repainted, so a new colour shows at once.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent()))
        view->viewport()->update();
}

void RelinkTableDelegate::setFailColor(const QColor& color)
{
    failColor = color;
    loadIcon(failIcon, QStringLiteral(":/icons/failed.svg"), color);
}

void RelinkTableDelegate::setNotFoundColor(const QColor& color)
{
    notFoundColor = color;
    loadIcon(notFoundIcon, QStringLiteral(":/icons/notfound.svg"), color);
}

void RelinkTableDelegate::setRelinkedColor(const QColor& color)
{
    relinkedColor = color;
    loadIcon(relinkedIcon, QStringLiteral(":/icons/success.svg"), color);
}

QSvgRenderer* RelinkTableDelegate::iconFor(int state) const
{
    switch (state) {
    case Error::NoError:
        return relinkedIcon;
    // A row being re-linked shares the not-found icon; only the tooltip tells the two apart. A
    // state without a case gets neither icon nor tooltip.
    case Relinking:
    case Error::InvalidCache:
        return notFoundIcon;
    case Error::Failure:
        return failIcon;
    default:
        return nullptr;
    }
}

QString RelinkTableDelegate::toolTip(const QModelIndex& index)
{
    // The rows hold paths and error texts that name them.
    if (index.column() != 0)
        return ToolTip::plainText(ItemViewDelegate::toolTip(index));
    switch (index.data(StateRole).toInt()) {
    case Error::NoError:
        return translate("Successfully re-linked!");
    case Error::InvalidCache:
        return translate("Could not find image on disk.");
    case Error::Failure:
        return ToolTip::plainText(translate("Failed to open file: %0").arg(index.data(Qt::ToolTipRole).toString()));
    case Relinking:
        return translate("Re-linking...");
    default:
        return QString();
    }
}

void RelinkTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    if (index.column() == 1) {
        // The row's panel spans the indentation too; only the label moves.
        QStyleOptionViewItem panel = option;
        panel.rect.adjust(-1, 0, 1, 0);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
        // The base class draws into this narrowed cell, so the label starts further right while
        // the right edge stays.
        cell.rect.setLeft(cell.rect.left() + depthOf(index) * DepthIndent);
    }
    ItemViewDelegate::paint(painter, cell, index);
    if (index.column() != 0)
        return;
    QSvgRenderer* icon = iconFor(index.data(StateRole).toInt());
    if (!icon || !icon->isValid())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPoint center = option.rect.center();
    // The centre pixel has 6 pixels on either side, hence 13. A cell of 30 by 24 at the origin has
    // its centre at 14, 11, so the icon starts at 8, 5.
    icon->render(painter, QRectF(center.x() - 6, center.y() - 6, 13, 13));
    painter->restore();
}

QSize RelinkTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = ItemViewDelegate::sizeHint(option, index);
    // Adds back the width that paint takes from the label, so a deep row asks for enough room.
    if (index.column() == 1)
        size.rwidth() += depthOf(index) * DepthIndent;
    return size;
}
