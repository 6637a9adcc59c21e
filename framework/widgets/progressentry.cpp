/*
 * Stores a task's progress and signals each write after the new state is in place, so slots can
 * read it back.
 */
#include "framework/widgets/progressentry.h"

ProgressEntry::ProgressEntry(ProgressEntryData data, QObject* parent)
    : QObject(parent)
    , data(std::move(data))
{
}

void ProgressEntry::setValue(int value)
{
    currentValue = value;
    emit valueChanged(value);
}

void ProgressEntry::setRange(int min, int max)
{
    data.minimum = min;
    data.maximum = max;
    emit rangeChanged(min, max);
}

void ProgressEntry::setInfoText(const QString& text, int numLoadingDots)
{
    info = text;
    emit infoTextChanged(text, numLoadingDots);
}

void ProgressEntry::cancel()
{
    if (!data.cancelable || canceledFlag)
        return;
    // Set before the signal, so a slot calling cancel() again returns early.
    canceledFlag = true;
    emit canceled();
}
