#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QUrl>

class QMimeData;

// What one image load is given. A value, so that it can travel to the
// loader thread through a queued call.
struct LoadSource
{
    // The kinds of source the image loader works through, in its order.
    enum SourceTypes {
        LocalFiles = 0,
        RemoteUrls = 1,
        Html = 2,
        Images = 3,
        Data = 4,
        Text = 5,
    };

    QList<QUrl> urls;
    QList<QImage> images;
    QList<QByteArray> data;
    QString html;
    QString text;
    // Scene position at which new items are placed.
    QPointF position;

    // The caller sets the position (drop point, paste point, view centre).
    static LoadSource fromQMimeData(const QMimeData* mimeData);
};

Q_DECLARE_METATYPE(LoadSource)
