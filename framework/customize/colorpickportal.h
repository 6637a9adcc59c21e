#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The desktop's own colour pick, for where the program cannot read the
// screen (a Wayland session): the XDG desktop portal's screenshot interface
// lets the person click a pixel anywhere and hands its colour over. Each
// pick answers at most once: picked, or unavailable where no portal offers
// it or it fails; a pick the person cancels says nothing.
class ColorPickPortal : public QObject
{
    Q_OBJECT

public:
    explicit ColorPickPortal(QObject* parent = nullptr);

    // Asks the desktop; a pick still running is left to end first.
    void pick();
    bool isPicking() const { return !requestPath.isEmpty(); }

signals:
    void picked(QColor color);
    void unavailable();

private slots:
    void handleResponse(uint response, const QVariantMap& results);

private:
    void finish();

    QString requestPath;
};
