#include "framework/frames/stylesheetinstaller.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

StyleSheetInstaller::StyleSheetInstaller(QObject* parent)
    : QObject(parent)
{
}

StyleSheetInstaller* StyleSheetInstaller::instance()
{
    // Owned by the application, so that no widget outlives the filter it
    // waits on; a new application gets a new one.
    static QPointer<StyleSheetInstaller> installer;
    if (!installer && qApp)
        installer = new StyleSheetInstaller(qApp);
    return installer;
}

void StyleSheetInstaller::install(const QString& styleSheet)
{
    if (StyleSheetInstaller* installer = instance())
        installer->setStyleSheet(styleSheet);
}

int StyleSheetInstaller::deferredCount()
{
    StyleSheetInstaller* installer = instance();
    return installer ? int(installer->deferred.size()) : 0;
}

void StyleSheetInstaller::setStyleSheet(const QString& styleSheet)
{
    if (styleSheet == qApp->styleSheet())
        return;
    // A sheet replaced in place costs far more than one installed anew: Qt
    // then repolishes every styled widget once for each styled ancestor,
    // which takes seconds once the settings pages exist. Removed first, the
    // old sheet and the new one each polish every widget once.
    qApp->installEventFilter(this);
    installing = true;
    if (!qApp->styleSheet().isEmpty())
        qApp->setStyleSheet(QString());
    qApp->setStyleSheet(styleSheet);
    installing = false;
    qApp->removeEventFilter(this);
}

void StyleSheetInstaller::defer(QWidget* widget)
{
    if (deferred.contains(widget))
        return;
    deferred.insert(widget);
    widget->installEventFilter(this);
    if (QObject* parent = widget->parent())
        watchParent(parent);
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
        if (deferred.remove(gone) && gone->parent())
            unwatchParent(gone->parent());
    });
}

void StyleSheetInstaller::watchParent(QObject* parent)
{
    if (parents[parent]++ == 0) {
        parent->installEventFilter(this);
        connect(parent, &QObject::destroyed, this, [this](QObject* gone) { parents.remove(gone); });
    }
}

void StyleSheetInstaller::unwatchParent(QObject* parent)
{
    auto it = parents.find(parent);
    if (it == parents.end() || --*it > 0)
        return;
    parents.erase(it);
    // A parent that waits itself keeps its filter.
    if (!deferred.contains(parent))
        parent->removeEventFilter(this);
    disconnect(parent, &QObject::destroyed, this, nullptr);
}

void StyleSheetInstaller::release(QWidget* widget)
{
    if (!deferred.remove(widget))
        return;
    if (!parents.contains(widget))
        widget->removeEventFilter(this);
    disconnect(widget, &QObject::destroyed, this, nullptr);
    if (QObject* parent = widget->parent())
        unwatchParent(parent);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &change);
}

bool StyleSheetInstaller::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
        if (installing && watched->isWidgetType()
            && !static_cast<QWidget*>(watched)->testAttribute(Qt::WA_WState_Polished)) {
            defer(static_cast<QWidget*>(watched));
            return true;
        }
        break;
    case QEvent::ChildPolished: {
        // Sent once the child, and its own children, are polished.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (deferred.contains(child))
            release(static_cast<QWidget*>(child));
        break;
    }
    case QEvent::ParentAboutToChange:
        if (deferred.contains(watched) && watched->parent())
            unwatchParent(watched->parent());
        break;
    case QEvent::ParentChange:
        if (deferred.contains(watched) && watched->parent())
            watchParent(watched->parent());
        break;
    case QEvent::Polish:
        // Without a parent nobody hears that its polish ended: it is told
        // before, as it would have been at the install.
        if (deferred.contains(watched) && !watched->parent())
            release(static_cast<QWidget*>(watched));
        break;
    default:
        break;
    }
    return false;
}
