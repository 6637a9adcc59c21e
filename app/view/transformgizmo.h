#pragma once

#include <QFlags>
#include <QRectF>
#include <QWidget>

// The handles drawn over the selection. Until the gizmo is drawn it covers
// nothing: its bounds stay empty and no point hits a handle.
class TransformGizmo : public QWidget
{
    Q_OBJECT

public:
    enum Handle
    {
        Top = 1,
        Right = 2,
        Bottom = 4,
        Left = 8,
        LollipopHandle = 16,
    };
    Q_DECLARE_FLAGS(Handles, Handle)
    Q_FLAG(Handles)

    explicit TransformGizmo(QWidget* parent);

    QRectF getBounds() const { return bounds; }

signals:
    void settingsUpdated();

private:
    QRectF bounds;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TransformGizmo::Handles)
