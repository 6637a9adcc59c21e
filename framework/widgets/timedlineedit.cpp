/*
 * Turns a run of text changes into one signal: each change restarts a single-shot timer, and its
 * timeout reports the text.
 */
#include "framework/widgets/timedlineedit.h"

#include <QTimer>

TimedLineEdit::TimedLineEdit(int timeoutMs, QWidget* parent)
    : LineEdit(parent)
{
    setupTimer(timeoutMs);
}

TimedLineEdit::TimedLineEdit(Settings settings, int timeoutMs, QWidget* parent)
    : LineEdit(settings, parent)
{
    setupTimer(timeoutMs);
}

void TimedLineEdit::setupTimer(int timeoutMs)
{
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(timeoutMs);
    connect(timer, &QTimer::timeout, this, &TimedLineEdit::handleTimeout);
    // Typed or set by code, every change restarts the pause.
    connect(this, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
}

void TimedLineEdit::handleTimeout()
{
    // Text changed and put back within the pause, such as "ab" to "abc" to "ab", is not reported
    // again.
    if (text() == lastEmitted)
        return;
    lastEmitted = text();
    emit textEditingTimedOut(lastEmitted);
}
