#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMouseEvent;
class QStackedLayout;

// One line of text that may be longer than its room: shown shortened with an
// ellipsis, the full text as tool tip, and selectable and copyable in full
// once clicked.
class TruncatedLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maxWidth MEMBER maxWidth)

public:
    TruncatedLabel();
    explicit TruncatedLabel(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setElideMode(Qt::TextElideMode mode) { elideMode = mode; }
    // A path keeps its file name whole when shortened.
    void setPathElision(bool on) { pathElision = on; }

    QSize sizeHint() const override;

    QLabel* shortLabel() const { return label; }
    QLineEdit* selectionField() const { return field; }
    bool isSelecting() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void forward(QMouseEvent* event);

    int maxWidth = 500;
    QStackedLayout* layout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* field = nullptr;
    Qt::TextElideMode elideMode = Qt::ElideRight;
    bool pathElision = false;
};
