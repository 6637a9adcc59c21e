#pragma once

#include <QObject>
#include <QString>

// The progress handle of one running task. The task writes its range, value
// and information text here and watches for a cancel request; whoever shows
// the progress follows the signals. Values are stored as given: clamping is
// the display's business.
class ProgressEntry : public QObject
{
    Q_OBJECT

public:
    struct ProgressEntryData
    {
        QString label;
        int minimum = 0;
        int maximum = 0;
        bool cancelable = false;
    };

    ProgressEntry(ProgressEntryData data, QObject* parent);

    QString getLabel() const { return data.label; }
    bool isCancelable() const { return data.cancelable; }
    bool wasCanceled() const { return canceledFlag; }
    int minimum() const { return data.minimum; }
    int maximum() const { return data.maximum; }
    int value() const { return currentValue; }
    QString infoText() const { return info; }

    void setValue(int value);
    void setRange(int min, int max);
    // numLoadingDots > 0 animates that many dots after the text; 0 keeps it
    // still.
    void setInfoText(const QString& text, int numLoadingDots);
    // Honoured once, and only for a cancelable task.
    void cancel();

signals:
    void valueChanged(int value);
    void rangeChanged(int min, int max);
    void infoTextChanged(const QString& text, int numLoadingDots);
    void canceled();

private:
    ProgressEntryData data;
    QString info;
    int currentValue = 0;
    bool canceledFlag = false;
};
