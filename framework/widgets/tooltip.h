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

    // A name, path or other text from files and servers as a tip's text: the
    // tip's label takes a text that starts with a tag for HTML, whose pictures
    // Qt reads from wherever they name, a FIFO included. Empty stays empty.
    static QString plainText(const QString& text);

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
