/*
 * Turns a measured rectangle into a size label, and signals when the window goes away.
 */
#include "coordinatepickerdialog.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>

CoordinatePickerDialog::CoordinatePickerDialog(QWidget* parent)
    : ToolWindow(parent)
{
    label = new QLabel(this);
    getFrame().contentLayout->addWidget(label);
    hide();
}

void CoordinatePickerDialog::setCoordinate(const GraphicsItem* item, const QPointF&, QRectF& rect)
{
    // Runs before the item check, so the caller's rectangle is corrected even without an item.
    // Negative sides, from dragging left or up, keep their sign.
    if (rect.width() == 0)
        rect.setWidth(1);
    if (rect.height() == 0)
        rect.setHeight(1);
    if (!item) {
        label->setText(QCoreApplication::translate("CoordinatePickerDialog", "Unknown"));
        return;
    }
    // A rectangle of -12.6 by 0 shows as 13 x 1 px: the zero became 1 above, and the sign is
    // dropped only here.
    label->setText(QCoreApplication::translate("CoordinatePickerDialog", "%0 x %1 px")
                       .replace(QLatin1String("%0"), QString::number(qRound(qAbs(rect.width()))))
                       .replace(QLatin1String("%1"), QString::number(qRound(qAbs(rect.height())))));
}

QString CoordinatePickerDialog::text() const
{
    return label->text();
}

void CoordinatePickerDialog::hideEvent(QHideEvent* event)
{
    ToolWindow::hideEvent(event);
    emit hidden();
}
