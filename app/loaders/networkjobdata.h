#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

class LoadJob;
class QNetworkAccessManager;

// The state of one fetch: the addresses still to download one after another
// and what came back. Lives on the stack of the operation that waits for the
// fetch.
struct NetworkJobData
{
    // Starts every fetch without connections or answers kept from an
    // earlier one.
    NetworkJobData(LoadJob* job, QNetworkAccessManager* manager);

    LoadJob* job = nullptr;
    QNetworkAccessManager* manager = nullptr;
    // The page the addresses come from; becomes the items' origin.
    QString referrer;
    QPointF position;
    QString currentUrl;
    QList<QString> pendingUrls;
    int finishedCount = 0;
    // A received body that is not an image, so that the address of a page
    // can fall back to the page's images.
    QString html;
    bool progressRangeSet = false;
    bool imageLoaded = false;
    // Set when the current download went past the size bound and was
    // aborted for it.
    bool tooLarge = false;
    // What the current download has brought so far, taken from the reply as
    // it arrives.
    QByteArray body;
};
