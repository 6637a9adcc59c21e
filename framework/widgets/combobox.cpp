#include "framework/widgets/combobox.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
    , arrowIcon(QStringLiteral(":/ov/icons/arrow_down.svg"))
{
    // The popup's window is made up when it first opens: asking for the
    // list view here would build the whole popup for every box, most of
    // which are never opened.
    setFocusPolicy(Qt::TabFocus);
    // A long text shows its beginning, not its end.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (lineEdit())
            lineEdit()->setCursorPosition(0);
    });
}

void ComboBox::setEditable(bool editable)
{
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::TabFocus);
    QComboBox::setEditable(editable);
}

void ComboBox::wheelEvent(QWheelEvent* event)
{
    // A touchpad scroll (with phases) and any wheel over a fixed list travel
    // on to the page the box sits in.
    if (isEditable() && event->phase() == Qt::NoScrollPhase)
        QComboBox::wheelEvent(event);
    else
        QWidget::wheelEvent(event);
}

QStyleOptionComboBox ComboBox::labelOption() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    if (currentIndex() < 0) {
        option.currentText = placeholderText();
        const QColor lighter = option.palette.color(QPalette::ButtonText).lighter(150);
        option.palette.setBrush(QPalette::All, QPalette::ButtonText, QBrush(lighter));
    }
    return option;
}

void ComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    arrowIcon.draw(&painter, option.palette.color(QPalette::ButtonText), arrow, 0, true);
    const QStyleOptionComboBox label = labelOption();
    style()->drawControl(QStyle::CE_ComboBoxLabel, &label, &painter, this);
}

void ComboBox::resizeEvent(QResizeEvent* event)
{
    if (lineEdit())
        lineEdit()->setCursorPosition(0);
    QComboBox::resizeEvent(event);
}

void ComboBox::preparePopupWindow()
{
    if (popupWindowPrepared)
        return;
    popupWindowPrepared = true;
    if (QWidget* container = view()->parentWidget()) {
        container->setWindowFlags(container->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        container->setAttribute(Qt::WA_TranslucentBackground);
    }
}

void ComboBox::showPopup()
{
    preparePopupWindow();
    QComboBox::showPopup();
    // The popup covers the box: it must not stay in its hover look.
    setAttribute(Qt::WA_UnderMouse, false);
    update();
}
