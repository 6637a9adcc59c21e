/*
 * Shows which item lies under a picked point and where a marked area falls on that item's pixel
 * grid. The constructor builds every row once; after that setCoordinate() only refills, shows or
 * hides them and fits the window to the result. The name, source and origin strings are shared
 * state: setCoordinate() writes them and the copy buttons read them when clicked. Titles are
 * filled separately by retranslate(), so they can change language without touching the values.
 */
#include "coordinatepickerdialog.h"

#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "framework/core/translator.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/tooltip.h"
#include "framework/widgets/truncatedlabel.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QSpacerItem>

#include <algorithm>
#include <cmath>

namespace {

// Serves the free functions of this namespace. Inside the class the inherited tr() is found first,
// with the same context name, so both look up the same translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("CoordinatePickerDialog", text);
}

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
QPoint roundHalfAway(const QPointF& point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

QString sizeText(int width, int height)
{
    // The number put in for %0 holds only digits and perhaps a sign, so the second replacement
    // can't hit it by mistake.
    return tr("%0 x %1 px").replace(QLatin1String("%0"), QString::number(width))
        .replace(QLatin1String("%1"), QString::number(height));
}

QSpacerItem* gap(int height)
{
    return new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Minimum);
}

QBoxLayout* plainLayout(QBoxLayout::Direction direction, QWidget* parent, int spacing)
{
    // With a parent the layout installs itself on that widget; with nullptr it stays loose until
    // the caller adds it to another layout, which then owns it.
    auto* layout = new QBoxLayout(direction, parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

TruncatedLabel* truncatedLabel(QWidget* parent)
{
    auto* label = new TruncatedLabel(QString(), parent);
    label->setProperty("maxWidth", 200);
    return label;
}

// A path keeps its file name in sight: its folders shortened, whole in the
// tool tip, which follows each path shown (none when there is none).
TruncatedLabel* pathLabel(QWidget* parent)
{
    TruncatedLabel* label = truncatedLabel(parent);
    label->setProperty("maxWidth", 320);
    label->setPathElision(true);
    return label;
}

void showPath(TruncatedLabel* label, const QString& path, const QString& unknown)
{
    label->setText(path.isEmpty() ? unknown : path);
    label->setToolTip(ToolTip::plainText(path));
}

QLabel* selectableLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CoordinatePickerDialog::CoordinatePickerDialog(QWidget* parent)
    : ToolWindow(parent)
{
    auto* content = new QFrame(this);
    QBoxLayout* contentLayout = plainLayout(QBoxLayout::TopToBottom, content, 0);
    infoFrame = new QFrame(content);
    QBoxLayout* infoLayout = plainLayout(QBoxLayout::TopToBottom, infoFrame, 0);

    typeLabel = new QLabel(infoFrame);
    infoLayout->addWidget(typeLabel);
    infoLayout->addItem(gap(6));

    nameLabel = truncatedLabel(infoFrame);
    QBoxLayout* nameRow = createRow(nameTitle, nameLabel);
    // The button gets the address of the member, not its present value, so later picks need no new
    // connection.
    copyNameButton = createCopyButton(nameRow, &name);
    infoLayout->addLayout(nameRow);

    // Source and origin share a frame so that both rows vanish together for items that are not
    // images.
    sourceFrame = new QFrame(infoFrame);
    QBoxLayout* sourceLayout = plainLayout(QBoxLayout::TopToBottom, sourceFrame, 0);
    sourceLabel = pathLabel(sourceFrame);
    QBoxLayout* sourceRow = createRow(sourceTitle, sourceLabel);
    copySourceButton = createCopyButton(sourceRow, &source);
    sourceLayout->addLayout(sourceRow);
    originLabel = pathLabel(sourceFrame);
    QBoxLayout* originRow = createRow(originTitle, originLabel);
    copyOriginButton = createCopyButton(originRow, &origin);
    sourceLayout->addLayout(originRow);
    infoLayout->addWidget(sourceFrame);
    infoLayout->addItem(gap(8));

    sizeLabel = selectableLabel(infoFrame);
    infoLayout->addLayout(createRow(sizeTitle, sizeLabel));
    infoLayout->addItem(gap(10));

    contentLayout->addWidget(infoFrame);
    areaTitle = new QLabel(content);
    contentLayout->addWidget(areaTitle);
    contentLayout->addItem(gap(6));
    contentLayout->addLayout(createCoordinateRow(startTitle, startXLabel, startYLabel));
    contentLayout->addLayout(createCoordinateRow(endTitle, endXLabel, endYLabel));
    areaSizeLabel = selectableLabel(content);
    contentLayout->addLayout(createRow(areaSizeTitle, areaSizeLabel));

    // Writes to every title and copy button without null checks, so all rows must exist by now.
    retranslate();
    new Translator(this, [this] { retranslate(); });

    getFrame().contentLayout->addWidget(content);
    setCloseOnApplicationDeactivate(false);
    hide();
}

// Hands the new title label back through the reference and gives it the same parent as the value,
// which must therefore have its parent already. The expanding spacer pushes the value to the right
// edge.
QBoxLayout* CoordinatePickerDialog::createRow(QLabel*& title, QWidget* value)
{
    QBoxLayout* row = plainLayout(QBoxLayout::LeftToRight, nullptr, 8);
    title = new QLabel(value->parentWidget());
    row->addWidget(title);
    row->addItem(new QSpacerItem(20, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Ignored));
    row->addWidget(value, 0, Qt::AlignRight);
    return row;
}

IconButton* CoordinatePickerDialog::createCopyButton(QBoxLayout* row, const QString* text)
{
    // The dialog is only the first parent: once the row joins a widget's layout, Qt moves the
    // button to that widget.
    auto* button = new IconButton(QStringLiteral(":/ov/icons/copy.svg"), this);
    button->setObjectName(QStringLiteral("copyButton"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 16);
    // The full text as last shown, never the shortened one on screen.
    connect(button, &QPushButton::clicked, this, [text] {
        QGuiApplication::clipboard()->setText(*text);
        if (ToolTipHandler::instance)
            ToolTipHandler::instance->showTip(nullptr, tr("Copied to clipboard!"), QCursor::pos());
    });
    row->addWidget(button);
    return button;
}

QBoxLayout* CoordinatePickerDialog::createCoordinateRow(QLabel*& title, QLabel*& xValue, QLabel*& yValue)
{
    QBoxLayout* row = plainLayout(QBoxLayout::LeftToRight, nullptr, 10);
    title = new QLabel(this);
    row->addWidget(title);
    row->addItem(new QSpacerItem(20, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Ignored));
    // x comes before y in each row. retranslate() tells the axes apart by this order alone.
    for (QLabel** value : {&xValue, &yValue}) {
        QBoxLayout* pair = plainLayout(QBoxLayout::LeftToRight, nullptr, 4);
        auto* axis = selectableLabel(this);
        axisLabels.append(axis);
        *value = selectableLabel(this);
        (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pair->addWidget(axis);
        pair->addWidget(*value);
        row->addLayout(pair);
    }
    return row;
}

void CoordinatePickerDialog::retranslate()
{
    nameTitle->setText(tr("Name"));
    sourceTitle->setText(tr("Source"));
    originTitle->setText(tr("Origin"));
    sizeTitle->setText(tr("Size"));
    copyNameButton->setToolTip(tr("Copy name"));
    copySourceButton->setToolTip(tr("Copy source"));
    copyOriginButton->setToolTip(tr("Copy origin"));
    areaTitle->setText(QStringLiteral("<b>%1</b>").arg(tr("Marked area")));
    startTitle->setText(tr("Start"));
    endTitle->setText(tr("End"));
    areaSizeTitle->setText(tr("Size"));
    // Two rows append x, y, x, y, so even indexes are x and odd ones y.
    for (int i = 0; i < axisLabels.size(); ++i)
        axisLabels.at(i)->setText(i % 2 == 0 ? QStringLiteral("x") : QStringLiteral("y"));
}

// Takes the start from point and the end from the area's bottom right when there is an item;
// without one, both corners come from the area and point is unused. Only the item case changes the
// area.
void CoordinatePickerDialog::setCoordinate(const GraphicsItem* item, const QPointF& point, QRectF& area)
{
    // Cleared first, or a copy button could still hand out a text of the item picked before.
    name.clear();
    source.clear();
    origin.clear();
    QString type;
    QPoint p1;
    QPoint p2;
    QSize size(0, 0);

    if (item) {
        type = item->getItemTypeName();
        name = item->getDisplayName();
        // M: item coordinates to the item's own pixel grid.
        QTransform m;
        if (auto* image = qobject_cast<const GraphicsImageItem*>(item)) {
            sourceFrame->show();
            size = image->getImageSize();
            source = image->getSource();
            origin = image->getOrigin();
            // The image content's placement inverted: crops, flips and the
            // image's scale count, so a point of the image keeps its pixel.
            m = image->getImageTransform().inverted();
        } else {
            sourceFrame->hide();
            // Items are centred on their origin; their grid starts at the
            // top-left corner.
            const QSizeF s = item->boundingRect().size();
            m = QTransform::fromTranslate(s.width() / 2, s.height() / 2);
            size = QSize(int(std::lround(s.width())), int(std::lround(s.height())));
        }
        // Qt returns the identity for a matrix that can't be inverted, so an item scaled to
        // nothing lets scene coordinates through this step unchanged.
        const QTransform fromScene = item->worldTransform().inverted();
        // A plain 100 x 50 item centred at scene (200, 100) has m shift by (50, 25). Scene point
        // (160.4, 90) is (-39.6, -10) in the item, (10.4, 15) on the grid, and rounds to (10, 15).
        p1 = roundHalfAway(m.map(fromScene.map(point)));
        p2 = roundHalfAway(m.map(fromScene.map(area.bottomRight())));

        // The area snapped to whole pixels, back in scene coordinates.
        const QTransform toScene = m.inverted() * item->worldTransform();
        // Qt applies the left factor of a product first, so toScene undoes m and then places the
        // item. Grid point (10, 15) of the example returns as scene (160, 90).
        const QPointF topLeft = toScene.map(QPointF(p1));
        const QPointF bottomRight = toScene.map(QPointF(p2));
        area = QRectF(topLeft, QSizeF(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
        // Keeps the marked rectangle from being empty after a plain click. The size shown is
        // counted from p1 and p2, so it still reads 0.
        if (area.width() == 0)
            area.setWidth(1);
        if (area.height() == 0)
            area.setHeight(1);
    } else {
        // Over empty canvas: the marked area in scene coordinates, as it is.
        p1 = roundHalfAway(area.topLeft());
        p2 = roundHalfAway(QPointF(area.x() + area.width(), area.y() + area.height()));
    }

    // Must keep the order of getCoordinateLabels(), since the two lists are paired by index below.
    const QList<int> numbers = {p1.x(), p1.y(), p2.x(), p2.y()};
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int n : numbers)
        widest = std::max(widest, metrics.horizontalAdvance(QString::number(n)));

    // Empty without an item, and also for an item whose type name is empty; either way only the
    // marked area remains visible.
    if (type.isEmpty()) {
        infoFrame->hide();
    } else {
        infoFrame->show();
        typeLabel->setText(QStringLiteral("<b>%1</b>").arg(type));
        nameLabel->setText(name);
        const QString unknown = tr("Unknown");
        showPath(sourceLabel, source, unknown);
        // The label reads "Unknown" here, but there is no text to copy.
        copySourceButton->setVisible(!source.isEmpty());
        showPath(originLabel, origin, unknown);
        copyOriginButton->setVisible(!origin.isEmpty());
        sizeLabel->setText(sizeText(size.width(), size.height()));
    }

    const QList<QLabel*> labels = getCoordinateLabels();
    for (int i = 0; i < labels.size(); ++i) {
        labels.at(i)->setText(QString::number(numbers.at(i)));
        // One width for all four, so that the columns line up.
        labels.at(i)->setFixedWidth(widest);
    }
    // On a flipped or turned item the end can have smaller coordinates than the start: from x 30
    // to x 10 is still 20 pixels.
    areaSizeLabel->setText(sizeText(std::abs(p2.x() - p1.x()), std::abs(p2.y() - p1.y())));

    // The window shrinks and grows with what it shows.
    for (QWidget* w = infoFrame->parentWidget(); w && w != this; w = w->parentWidget())
        w->updateGeometry();
    // Has to follow the loop, which makes the layouts between infoFrame and the window drop their
    // cached size hints. A fixed size also keeps the user from resizing the window.
    setFixedSize(sizeHint());
}

void CoordinatePickerDialog::hideEvent(QHideEvent* event)
{
    // The base class finishes its own handling before listeners hear of the hiding.
    ToolWindow::hideEvent(event);
    emit hidden();
}
