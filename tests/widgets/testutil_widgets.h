#pragma once

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/core/trstring.h"

#include <QWidget>

// A framework action with a display name, as the handler would make it.
inline Action* makeAction(const QString& name, QObject* parent, const QString& iconPath = QString())
{
    auto* action = new Action(name, ActionBinding(), TrString(), parent);
    action->setDisplayName(TrString(QStringLiteral("Action"), name));
    if (!iconPath.isEmpty())
        action->setIconPath(iconPath);
    return action;
}

// A widget with a fixed size hint.
class FixedSizeWidget : public QWidget
{
public:
    FixedSizeWidget(int w, int h, QWidget* parent = nullptr)
        : QWidget(parent)
        , hint(w, h)
    {
    }
    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    QSize hint;
};
