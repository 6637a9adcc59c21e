#pragma once

// Items and a scene for the command tests: image-like items whose origin is
// the centre of their rectangle, drawings that follow their parent, and an
// undo stack with a scene on it.

#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/transformutils.h"
#include "tests/scene/testutil_items.h"

#include <QtMath>

#include <memory>

// An image or a note: its origin is the centre of its rectangle.
class CentredItem : public TestItem
{
public:
    CentredItem(qint64 id, QSizeF size, QPointF centre = QPointF(), QString source = QString())
        : TestItem(id, QRectF(QPointF(-size.width() / 2, -size.height() / 2), size))
        , source(std::move(source))
    {
        setPos(centre);
    }
    QString getSource() const override { return source; }

    QString source;
};

// A drawing: part of what it is drawn on.
class DrawingItem : public TestItem
{
public:
    explicit DrawingItem(qint64 id)
        : TestItem(id, QRectF(-10, -10, 20, 20), false)
    {
    }
    TransformNegationMode parentTransformNegationMode() const override { return FollowParent; }
};

// The angle of the transform's x axis, in degrees.
inline double angleOf(const QTransform& t)
{
    return qRadiansToDegrees(std::atan2(t.m12(), t.m11()));
}

inline bool closeTo(QPointF a, QPointF b)
{
    return qAbs(a.x() - b.x()) <= 1e-9 * qMax(1.0, qAbs(a.x())) && qAbs(a.y() - b.y()) <= 1e-9 * qMax(1.0, qAbs(a.y()));
}

struct SceneFixture
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands{handler};
    std::unique_ptr<GraphicsScene> scene = std::make_unique<GraphicsScene>(nullptr, handler, sceneCommands);

    ~SceneFixture()
    {
        // The history may own items that point into the scene.
        handler.clear();
        scene.reset();
    }

    CentredItem* add(qint64 id, QSizeF size, QPointF centre, GraphicsItem* parent = nullptr)
    {
        auto* item = new CentredItem(id, size, centre);
        if (parent) {
            const QTransform local = item->transform();
            item->setParentItem(parent);
            item->setTransform(local);
        } else {
            scene->addItem(item, false);
        }
        return item;
    }

    // Finalizes the command and runs it through the undo stack.
    template<typename T>
    T* run(T* command)
    {
        command->finalize();
        handler.execute(command);
        return command;
    }
};
