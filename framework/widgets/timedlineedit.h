#pragma once

#include "framework/widgets/lineedit.h"

class QTimer;

// A line edit that reports its text once the user has stopped typing for a
// while, and only when it differs from the text it reported last.
class TimedLineEdit : public LineEdit
{
    Q_OBJECT

public:
    TimedLineEdit(int timeoutMs, QWidget* parent = nullptr);
    TimedLineEdit(Settings settings, int timeoutMs, QWidget* parent = nullptr);

signals:
    void textEditingTimedOut(const QString& newText);

private:
    void setupTimer(int timeoutMs);
    void handleTimeout();

    QTimer* timer = nullptr;
    QString lastEmitted;
};
