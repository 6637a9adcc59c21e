#include "framework/customize/colorselector.h"

#include <QCloseEvent>

// Least form: keeps the colour and the open/close protocol so that owners can
// be built against it; the fields, eyedropper and recent colours fill it in.
ColorSelector::ColorSelector(QWidget* parent)
    : Dialog(parent)
{
    setWindowTitle(tr("Select color"));
}

ColorSelector::~ColorSelector() = default;

void ColorSelector::show(const QColor& color, const TrString& newTitle, QWidget* newAnchor)
{
    anchor = newAnchor;
    if (!newTitle.isEmpty())
        title = newTitle;
    QDialog::show();
    currentColor = color;
    setColor(color);
    selecting = true;
}

void ColorSelector::setColor(const QColor& color)
{
    if (color == currentColor)
        return;
    currentColor = color;
    emit selectedColorChanged(currentColor);
}

void ColorSelector::setAndCommitColor(const QColor& color)
{
    const bool changed = color != currentColor;
    setColor(color);
    if (changed)
        emit colorCommitted();
}

void ColorSelector::showClearButton(bool show)
{
    clearButtonShown = show;
}

void ColorSelector::showApplyCancel(bool)
{
}

void ColorSelector::finishSelection()
{
    saveRecentColor();
    emit finishedSelectingColor(currentColor);
    selecting = false;
    close();
}

void ColorSelector::saveRecentColor()
{
}

void ColorSelector::updateRecentButtons(QList<QString>)
{
}

void ColorSelector::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
}

void ColorSelector::closeEvent(QCloseEvent* event)
{
    if (selecting) {
        selecting = false;
        emit canceledSelectingColor();
    }
    Dialog::closeEvent(event);
}
