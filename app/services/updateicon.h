#pragma once

#include <QWidget>

// The small icon beside the update-check button that shows how the last
// check ended.
class UpdateIcon : public QWidget
{
    Q_OBJECT

public:
    enum Status { None = 0, Failed = 1, NotFound = 2, Success = 3 };
    Q_ENUM(Status)

    explicit UpdateIcon(QWidget* parent = nullptr);

    void setStatus(Status status);
    Status status() const { return currentStatus; }
    // The resource drawn for a status; empty for None.
    static QString iconPath(Status status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Status currentStatus = None;
};
