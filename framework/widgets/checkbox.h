#pragma once

#include "framework/widgets/iconimage.h"

#include <QCheckBox>
#include <QColor>
#include <QString>

class QLabel;
class QTextBrowser;

// A check box that paints its own check mark in the text or hover colour and
// can be toggled by clicking a label registered with it. Colours and metrics
// come from the style sheet through properties.
class CheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(QColor hoverColor MEMBER hoverColor)
    Q_PROPERTY(QColor backgroundHoverColor MEMBER backgroundHoverColor)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(QColor focusColor MEMBER focusColor)
    Q_PROPERTY(int borderRadius MEMBER borderRadius)
    Q_PROPERTY(int padding MEMBER padding)

public:
    explicit CheckBox(QWidget* parent = nullptr);

    // Shows the mark while unchecked instead; the state itself is unchanged.
    void setInverted(bool inverted) { this->inverted = inverted; }
    void registerLabel(QLabel* label);
    // A text view as the label, for HTML that a plain label must not show.
    void registerLabel(QTextBrowser* label);

    // Whether the box shows its hover look now (its own hover or focus, or the
    // registered label under the pointer).
    bool isHovered() const;
    bool isMarkShown() const { return isChecked() != inverted; }

protected:
    // The mark is drawn in the middle of the box's whole room, which a
    // settings row stretches; the style's hit area would be only the
    // indicator at the left edge, where nothing is drawn.
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColor hoverColor = QColor(255, 0, 0);
    QColor backgroundHoverColor = QColor(255, 0, 0);
    QColor borderColor = QColor(0, 0, 0);
    // The ring of a focused box; a fill alone is too faint to find.
    QColor focusColor = QColor(255, 255, 255);
    int borderRadius = 0;
    int padding = 0;
    bool inverted = false;
    QWidget* label = nullptr;
    IconImage checkIcon;
    QString hoveredLink;
};
