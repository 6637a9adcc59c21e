/*
 * Paints a symbol with one or two lines of text below it, centred in the widget. The paint code
 * first measures a block holding all the parts, centres it on the origin, has it scaled against
 * the widget's rectangle, and then places symbol and text relative to the block.
 */
#include "app/toolbars/emptysceneicon.h"

#include "app/startup/applicationutils.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

EmptySceneIcon::EmptySceneIcon()
    : iconImage(QStringLiteral(":/icons/empty_scene.svg"))
{
}

QSize EmptySceneIcon::sizeHint() const
{
    return QSize(300, 250);
}

void EmptySceneIcon::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QColor penColor = palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(penColor);

    // The symbol is always 100 high; an unreadable symbol (-1 x -1) keeps a
    // square area.
    const QSize symbolSize = iconImage.getSize(penColor);
    // A 200 x 50 symbol becomes 400 wide; zero height would divide by zero.
    const double symbolWidth =
        symbolSize.height() != 0 ? 100.0 * symbolSize.width() / symbolSize.height() : 100.0;

    const QFontMetrics metrics(painter.font());
    // Symbol height plus a gap of 10 before the text.
    QRectF block(0, 0, symbolWidth, 110);
    for (const QString* line : {&firstLine, &secondLine}) {
        if (line == &secondLine && secondLine.isEmpty())
            break;
        block.setWidth(qMax(block.width(), double(metrics.horizontalAdvance(*line))));
        block.setHeight(block.height() + metrics.height());
    }
    block.setHeight(block.height() + 10);
    block.moveTo(-block.width() / 2, -block.height() / 2);

    painter.translate((width() - 1) / 2, (height() - 1) / 2);
    const double scale = paintScaled(&painter, block, QRectF(0, 0, width(), height()));

    iconImage.draw(&painter, penColor,
                   QRectF(block.x() + block.width() / 2 - symbolWidth / 2, block.y(), symbolWidth, 100), -1, true);

    QRectF textRect = block;
    textRect.moveTop(block.y() + 110);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::NoWrap);
    paintTextOrLine(&painter, textRect, firstLine, option, scale);
    if (!secondLine.isEmpty()) {
        textRect.moveTop(textRect.top() + metrics.height());
        paintTextOrLine(&painter, textRect, secondLine, option, scale);
    }
}
