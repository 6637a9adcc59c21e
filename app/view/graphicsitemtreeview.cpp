#include "app/view/graphicsitemtreeview.h"

#include <QLabel>

GraphicsItemTreeView::GraphicsItemTreeView(QWidget* parent, GraphicsView&, GraphicsScene&, CommandHandler&,
                                           SaveFileLoader&, SceneSerializer&, ToastHandler&)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("hierarchyView"));
    setWidgetResizable(true);
    auto* notice = new QLabel(tr("The hierarchy panel is not available in this version."));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setMargin(10);
    setWidget(notice);
}

QSize GraphicsItemTreeView::sizeHint() const
{
    // Room for a readable tree without taking the canvas's place.
    return QSize(220, QScrollArea::sizeHint().height());
}
