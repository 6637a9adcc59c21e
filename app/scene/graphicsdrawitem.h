#pragma once

#include "app/scene/graphicsitem.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QDataStream;

// A freehand drawing: finished strokes plus the one being drawn. The drawing
// toolbar fills the current stroke and grows the bounds while the pen moves;
// the eraser asks which stroke a pointer segment crosses. Drawings never count
// in bounds and are never packed, and the canvas picks them by their strokes
// (hitTest), not by their rectangle.
class GraphicsDrawItem : public GraphicsItem
{
    Q_OBJECT

public:
    struct Stroke
    {
        QColor color;
        double width = 5.0;
        // One move followed by cubic segments; empty for a dot.
        QPainterPath path;
        // Where the stroke began; the centre of a dot.
        QPointF point;
        bool started = false;
        // 0 solid, 1 dotted, 2 arrow.
        int style = 0;

        bool operator==(const Stroke& other) const;
        bool operator!=(const Stroke& other) const { return !(*this == other); }
    };

    enum StrokeStyle
    {
        Solid = 0,
        Dotted = 1,
        Arrow = 2,
    };

    GraphicsDrawItem();

    QString getItemTypeName() const override;
    QString getDisplayName() const override;
    QString getIconPath() const override;
    bool hitTest(const QPointF& point) const override;
    InteractFlags interactFlags() const override;
    TransformNegationMode parentTransformNegationMode() const override;

    QRectF boundingRect() const override { return bounds; }
    void setBoundingRect(const QRectF& rect);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QList<Stroke> getStrokes() const { return strokes; }
    void setStrokes(const QList<Stroke>& newStrokes);
    bool isEmpty() const { return strokes.isEmpty(); }
    Stroke& getCurrentStroke() { return currentStroke; }
    void endStroke();
    void eraseStroke(int index);
    // The first finished stroke, oldest first, that the pointer segment a-b
    // touches; -1 when none does.
    int strokeIntersectingLine(QPointF a, QPointF b) const;

    static QRectF strokeBounds(const Stroke& stroke);
    // What an arrowhead adds to a stroke's bounds.
    static QRectF strokeStyleExtraBounds(const Stroke& stroke);
    void updateBounds();

    // True when the stream, from its position, holds a stroke list (a 32-bit
    // count and that many records) whose counts and paths fit the bytes that
    // are there, so that Qt's list reader may read it. Consumes the bytes.
    static bool strokeListFits(QDataStream& stream);
    // Reads count strokes after checking each against the bytes present;
    // false, with the list empty, when one does not fit.
    static bool readCheckedStrokes(QDataStream& stream, qint64 count, QList<Stroke>& out);

private:
    void paintStroke(QPainter* painter, const Stroke& stroke, const QRectF& area) const;

    QRectF bounds = QRectF(0, 0, 1, 1);
    Stroke currentStroke;
    QList<Stroke> strokes;
    // strokeBounds of each finished stroke, in step with strokes: the hit
    // test and the eraser try them first on every pointer movement.
    QList<QRectF> strokeRects;
};

Q_DECLARE_METATYPE(GraphicsDrawItem::Stroke)

QDataStream& operator<<(QDataStream& stream, const GraphicsDrawItem::Stroke& stroke);
QDataStream& operator>>(QDataStream& stream, GraphicsDrawItem::Stroke& stroke);

// Registers the stroke and the stroke list under the names other instances'
// files carry them by.
void registerDrawItemMetaTypes();
