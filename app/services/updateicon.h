#pragma once

#include <QColor>
#include <QFrame>

class QSvgRenderer;
class ToolTipHandler;

// The small round mark beside the update-check button: a cross when the
// check failed, a question mark while it runs or when a new version waits, a
// tick when the program is up to date, nothing otherwise. The style sheet
// gives each mark its theme colour; hovering shows the check's message.
class UpdateIcon : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QColor failColor READ getFailColor WRITE setFailColor)
    Q_PROPERTY(QColor unknownColor READ getUnknownColor WRITE setUnknownColor)
    Q_PROPERTY(QColor successColor READ getSuccessColor WRITE setSuccessColor)

public:
    enum Status { NoStatus = 0, Failed = 1, Unknown = 2, Success = 3 };
    Q_ENUM(Status)

    UpdateIcon(QWidget* parent, ToolTipHandler& toolTipHandler);

    void setStatus(Status status);
    Status getStatus() const { return status; }

    QColor getFailColor() const { return failColor; }
    void setFailColor(const QColor& color);
    QColor getUnknownColor() const { return unknownColor; }
    void setUnknownColor(const QColor& color);
    QColor getSuccessColor() const { return successColor; }
    void setSuccessColor(const QColor& color);

    // The resource and the colour of the current status; empty and invalid
    // for NoStatus.
    QString iconPathFromStatus() const;
    QColor colorFromStatus() const;
    // Null until a status other than NoStatus was shown.
    QSvgRenderer* getRenderer() const { return renderer; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateRenderer();

    QColor failColor;
    QColor unknownColor;
    QColor successColor;
    Status status = NoStatus;
    QSvgRenderer* renderer = nullptr;
    ToolTipHandler& toolTipHandler;
};
