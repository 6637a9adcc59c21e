#pragma once

// Drags and items for tests that drive the canvas view's handlers directly.

#include "testutil_view.h"

#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "tests/scene/testutil_imagecaches.h"

namespace viewtest {

// The global screen position of a scene point, as action data carry it.
inline QPointF global(ViewFixture& f, QPointF scenePoint)
{
    return QPointF(f.view->mapToGlobal(f.view->mapFromSceneF(scenePoint)));
}

inline Action::ContinuousUpdateData dragData(ViewFixture& f, QPointF from, QPointF previous, QPointF to)
{
    Action::ContinuousUpdateData data;
    data.beginPos = global(f, from);
    data.previousPos = global(f, previous);
    data.currentPos = global(f, to);
    return data;
}

inline Action::ContinuousUpdateData dragData(ViewFixture& f, QPointF from, QPointF to)
{
    return dragData(f, from, from, to);
}

inline Action* viewAction(ViewFixture& f, const char* name)
{
    const QList<QAction*> list = f.actions->getActionsForParent(QString::fromLatin1(name), f.view);
    return list.isEmpty() ? nullptr : qobject_cast<Action*>(list.first());
}

// A 100 x 100 picture around pos; without image data when empty is true.
inline GraphicsImageItem* addImage(ImageCachesFixture& caches, ViewFixture& f, qint64 id, QPointF pos,
                                   bool empty = false)
{
    auto* image = new GraphicsImageItem(QStringLiteral("image"), pos);
    image->setId(id);
    if (!empty)
        image->setImage(caches.cachePng(QSize(100, 100), Qt::blue));
    f.scene->addItem(image, false);
    f.scene->updateSceneRect();
    return image;
}

inline GraphicsTextItem* addNote(ViewFixture& f, qint64 id, const QString& text, QPointF pos = QPointF())
{
    auto* note = new GraphicsTextItem(pos);
    note->setId(id);
    note->init();
    note->setPlainText(text);
    f.scene->addItem(note, false);
    return note;
}

} // namespace viewtest
