#pragma once

#include "framework/core/error.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class OverlayLayoutProvider;
class QWidget;
class Toast;

// Raises toasts: short messages over the window that report an error without
// interrupting work. Requests may come from any thread; they are queued and
// shown on the GUI thread in the order they came. A request with the id of a
// toast still open updates that toast instead of stacking another.
class ToastHandler : public QObject
{
    Q_OBJECT

public:
    struct ToastOptions
    {
        bool closable = true;
        // With closable: opening the details closes the toast.
        bool closeOnDetails = true;
        // Without an action: fade out after this long without the pointer on
        // the toast; 0 or less never fades.
        int idleTimeout = 5000;
        // Empty: "Retry".
        QString actionText;
        QString id;
        // When set, the action link is shown; true from it closes the toast.
        std::function<bool()> action;
    };

    struct QueueData
    {
        QPointer<QWidget> widget;
        Error error;
        ToastOptions options;
    };

    ToastHandler(QWidget* parent, OverlayLayoutProvider* layoutProvider);
    ~ToastHandler() override;

    void queueToast(const Error& error, const ToastOptions& options);
    void queueToast(QWidget* widget, const ToastOptions& options);
    void queueToast(const Error& error);
    // GUI thread only.
    void closeToast(const QString& id);

    // The open toast with the id, or null (GUI thread).
    Toast* openToast(const QString& id) const { return toasts.value(id); }

signals:
    void errorQueued(const Error& error);

private:
    void displayQueued();

    QMutex mutex;
    QList<QueueData> queue;
    QHash<QString, Toast*> toasts;
    QWidget* parentWidget;
    OverlayLayoutProvider* layoutProvider;
};
