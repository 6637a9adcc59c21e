#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;
class ToolTip;

// Replaces Qt's tool tips in the whole application with the framework's
// ToolTip: it answers every tool-tip request itself, and the user interface
// calls showTip to show a tip at a point.
class ToolTipHandler : public QObject
{
    Q_OBJECT

public:
    enum TipOption { WrapText = 0, NoWrap = 1 };

    // The application's handler; its creator sets it.
    static ToolTipHandler* instance;

    explicit ToolTipHandler(QObject* parent);
    ~ToolTipHandler() override;

    // pos is in the widget's coordinates, or global without a widget. An
    // empty text hides the tip; the text already shown changes nothing.
    void showTip(QWidget* widget, const QString& text, const QPoint& pos, TipOption option = WrapText);

    ToolTip* currentTip() const { return tip; }
    QTimer* hideTimer() const { return timer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ToolTip* tip = nullptr;
    QTimer* timer = nullptr;
};
