/*
 * Rejects on a plain Escape and, unless Enter may finish the dialog, ignores all other keys.
 */
#include "framework/frames/dialog.h"

#include <QKeyEvent>

void Dialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reject();
        return;
    }
    if (finishWithEnter) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->ignore();
}
