/*
 * Builds the settings and action handlers, a command handler, a scene and a view inside a
 * container of 800 by 600 by default, and shows it so that a test starts with a sized viewport.
 * The constructor publishes the two handlers through static instance pointers, and the destructor
 * clears them again. Those pointers are shared by the whole process, so one fixture must end
 * before the next is made.
 */
#pragma once

// A canvas view with its collaborators, wired as the window does it, for
// tests of the view.

#include "tests/core/testutil_settingsstore.h"
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/frames/toolwindow.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/toolbar.h"
#include "tests/images/testutil_memoryserializer.h"
#include "tests/scene/testutil_items.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>

// Offers the area's full rectangle to overlays and the bottom bar alike. It is read at the call,
// so it follows a resized container.
class WholeAreaLayoutProvider : public OverlayLayoutProvider
{
public:
    explicit WholeAreaLayoutProvider(QWidget* area)
        : OverlayLayoutProvider(area)
        , area(area)
    {
    }
    QRect availableOverlayRect() const override { return area->rect(); }
    QRect availableBottomBarRect(int) const override { return area->rect(); }

private:
    QWidget* area;
};


struct ViewFixture
{
    MemorySettingsStore settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    // Declared before sceneCommands, which is constructed from a reference to it; members are
    // built in declaration order.
    CommandHandler commands;
    SceneCommandFactory sceneCommands{commands};
    MemorySceneSerializer store;
    QWidget container;
    WholeAreaLayoutProvider* layout = nullptr;
    ToolTipHandler tips{nullptr};
    std::unique_ptr<ToastHandler> toasts;
    PlatformHandler* platform = nullptr;
    SlideshowControls* slideshow = nullptr;
    ActionState* maximized = nullptr;
    GraphicsScene* scene = nullptr;
    GraphicsView* view = nullptr;

    explicit ViewFixture(QSize size = QSize(800, 600))
    {
        settings = std::make_unique<SettingsHandler>(&settingsStore, QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();
        actions = std::make_unique<ActionHandler>(nullptr);
        ActionHandler::instance = actions.get();
        layout = new WholeAreaLayoutProvider(&container);
        toasts = std::make_unique<ToastHandler>(&container, layout);
        platform = new PlatformHandler(&container);
        slideshow = new SlideshowControls(&container, layout);
        scene = new GraphicsScene(nullptr, commands, sceneCommands);
        // The window's frame hands over its maximized state.
        maximized = new ActionState(actions.get(), QStringLiteral("Window Maximized"), false);
        view = new GraphicsView(scene, &container, commands, store, maximized, slideshow, *toasts, layout, tips,
                                *platform);
        view->setFrameShape(QFrame::NoFrame);
        container.resize(size);
        view->resize(size);
        // Shown, so that the viewport has its size.
        container.show();
        QCoreApplication::processEvents();
    }

    ~ViewFixture()
    {
        // The view goes first, while the toasts, layout and handlers it was given still exist.
        delete view;
        // The toolbars the view puts over its container keep settings, which
        // must go before the settings handler.
        qDeleteAll(container.findChildren<Toolbar*>(Qt::FindDirectChildrenOnly));
        // Direct children only: a nested one is deleted by its parent and would otherwise be
        // deleted twice.
        qDeleteAll(container.findChildren<ToolWindow*>(Qt::FindDirectChildrenOnly));
        toasts.reset();
        // The pointer is cleared before its handler is destroyed, so it does not dangle. The
        // settings handler goes after the action handler, the reverse of construction.
        ActionHandler::instance = nullptr;
        actions.reset();
        SettingsHandler::instance = nullptr;
        settings.reset();
    }

    // Returns null when no state has the name; of several with the same name, the first one found.
    ActionState* state(const QString& name) const
    {
        for (ActionState* s : actions->findChildren<ActionState*>()) {
            if (s->getName() == name)
                return s;
        }
        return nullptr;
    }

    Setting* setting(const QString& group, const QString& name) const
    {
        // Settings are keyed as group/name, for example General Settings/InvertWheel. An unknown
        // key gives an empty list, and so null.
        const QList<Setting*> list = settings->getSettings().value(group + QLatin1Char('/') + name);
        return list.isEmpty() ? nullptr : list.first();
    }

    // A group at pos holding one test item (id + 1).
    GraphicsGroupItem* addGroup(qint64 id, QPointF pos)
    {
        auto* group = new GraphicsGroupItem();
        group->setId(id);
        auto* inner = new TestItem(id + 1);
        inner->setParentItem(group);
        // Computed once the child is in the group, so that the bounds can take it in. The group
        // uses up two ids, id and id + 1.
        group->updateBounds();
        group->setPos(pos);
        scene->addItems({group}, false);
        scene->updateSceneRect();
        return group;
    }

    // The rect is in the item's own coordinates; pos places it in the scene.
    TestItem* addItem(qint64 id, QRectF rect, QPointF pos = QPointF())
    {
        auto* item = new TestItem(id, rect);
        item->setPos(pos);
        scene->addItem(item, false);
        scene->updateSceneRect();
        return item;
    }
};
