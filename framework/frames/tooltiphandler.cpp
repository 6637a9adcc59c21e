/*
 * Answers the tool-tip events of the whole application with one shared tip window. An
 * application-wide event filter catches each request, works out text and position from the kind of
 * widget that got it, and passes both to showTip, which updates, replaces or hides the tip. Only a
 * tip shown without a widget starts the timer that hides it again.
 */
#include "framework/frames/tooltiphandler.h"

#include "framework/frames/baseframe.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/tooltip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTimer>

ToolTipHandler* ToolTipHandler::instance = nullptr;

ToolTipHandler::ToolTipHandler(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(2000);
    connect(timer, &QTimer::timeout, this, [this] {
        if (tip)
            tip->hide();
    });
}

ToolTipHandler::~ToolTipHandler()
{
    // The tip is created without a parent, so no other object deletes it.
    delete tip;
}

void ToolTipHandler::showTip(QWidget* widget, const QString& text, const QPoint& pos, TipOption option)
{
    timer->stop();
    // A visible tip is updated in place; a hidden one is deleted and built anew below.
    if (tip && tip->isVisible()) {
        if (text.isEmpty()) {
            tip->hide();
            return;
        }
        if (text == tip->getText())
            return;
        tip->setText(text);
    } else {
        if (text.isEmpty())
            return;
        delete tip;
        tip = new ToolTip(nullptr, text);
        // Without a compositing manager a translucent window shows black
        // where it is transparent, and the text would vanish in it; the tip
        // is then opaque, like the frames.
        if (!BaseFrame::translucencyAvailable()) {
            tip->setAttribute(Qt::WA_TranslucentBackground, false);
            tip->setAttribute(Qt::WA_NoSystemBackground, false);
        }
        tip->setText(text);
    }
    tip->setWrap(option != NoWrap);
    tip->show();
    tip->setPos(widget ? widget->mapToGlobal(pos) : pos);
    // With no widget behind it, the tip goes away by itself after the timer's 2000 ms.
    if (!widget)
        timer->start();
}

bool ToolTipHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint p = static_cast<QHelpEvent*>(event)->pos();

    // An item view's request arrives at its viewport, whose parent is the view. The position is
    // therefore in viewport coordinates, as indexAt expects, and is mapped to the view's before
    // showTip makes it global.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget())) {
        const QModelIndex index = view->indexAt(p);
        // The framework's item delegate may word a cell's tip itself; other
        // delegates read the tool-tip role.
        if (!index.isValid() || !view->model())
            return false;
        auto* delegate = qobject_cast<ItemViewDelegate*>(view->itemDelegateForIndex(index));
        const QString text = delegate ? delegate->toolTip(index) : index.data(Qt::ToolTipRole).toString();
        showTip(view, text, view->viewport()->mapTo(view, p), WrapText);
        return true;
    }
    if (auto* browser = qobject_cast<HtmlBrowser*>(widget->parentWidget())) {
        QString text = browser->blockTooltip(browser->cursorForPosition(p).blockNumber());
        // A link under the pointer takes precedence over the tip of its text block.
        if (browser->showLinkTooltips()) {
            const QString anchor = browser->anchorAt(p);
            if (!anchor.isEmpty())
                text = anchor;
        }
        if (text.isEmpty())
            return false;
        showTip(browser, text, browser->viewport()->mapTo(browser, p), WrapText);
        return true;
    }
    // An empty tool tip is passed on too: showTip then hides a tip still visible from another
    // widget. Returning true ends the event here, so Qt shows no tip of its own.
    showTip(widget, widget->toolTip(), p, WrapText);
    return true;
}
