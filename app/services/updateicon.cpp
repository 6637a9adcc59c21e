#include "app/services/updateicon.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

UpdateIcon::UpdateIcon(QWidget* parent)
    : QWidget(parent)
{
}

void UpdateIcon::setStatus(Status status)
{
    currentStatus = status;
    update();
}

QString UpdateIcon::iconPath(Status status)
{
    switch (status) {
    case Failed:
        return QStringLiteral(":/icons/failed.svg");
    case NotFound:
        return QStringLiteral(":/icons/notfound.svg");
    case Success:
        return QStringLiteral(":/icons/success.svg");
    case None:
        break;
    }
    return QString();
}

void UpdateIcon::paintEvent(QPaintEvent* event)
{
    const QString path = iconPath(currentStatus);
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(rect()));
}
