#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class WidgetFader;

// The program's own tool-tip window: styled by the style sheet, fading out,
// kept on the screen of the point it is shown at.
class ToolTip : public QWidget
{
    Q_OBJECT

public:
    ToolTip(QWidget* parent, const QString& text);

    void setText(const QString& text);
    QString getText() const;
    void setPos(const QPoint& globalPos);
    void setWrap(bool wrap);
    void show();
    void hide();
    void hideInstantly();

    WidgetFader* fader() const { return m_fader; }
    QLabel* label() const { return m_label; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label = nullptr;
    WidgetFader* m_fader = nullptr;
    QPoint lastPos;
};
