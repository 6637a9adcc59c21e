/*
 * Keeps the label's preferred size equal to its minimum size, whose width is the one set from
 * outside, and handles the double-click that restores the default.
 */
#include "framework/customize/settinglabel.h"

#include "framework/core/setting.h"

#include <QMouseEvent>

SettingLabel::SettingLabel(const QString& text, QWidget* parent)
    : RichTextLabel(text, parent)
{
}

SettingLabel::~SettingLabel() = default;

QSize SettingLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize SettingLabel::minimumSizeHint() const
{
    return QSize(minimumWidth(), QLabel::minimumSizeHint().height());
}

void SettingLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Other modifiers may be held along with Ctrl.
    if (hasDefault && setting && event->button() == Qt::LeftButton
        && event->modifiers().testFlag(Qt::ControlModifier)) {
        setting->set(setting->getDefault());
        event->accept();
        return;
    }
    RichTextLabel::mouseDoubleClickEvent(event);
}
