#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class GraphicsTextItem;

// Lays out long notes of an opened scene one at a time, in turns of the
// event loop of their own (reading a note's HTML is one, laying it out
// another). An opened scene may hold many long notes, and
// each takes a second or more to read and lay out: done all at once they
// kept the window (and a stop signal) waiting for minutes. Until its turn a
// note shows its background at a provisional size. GUI thread only.
class NoteLayoutQueue : public QObject
{
    Q_OBJECT

public:
    static NoteLayoutQueue& instance();

    void add(GraphicsTextItem* note);
    // The note is shown: it is laid out next.
    void prefer(GraphicsTextItem* note);
    // Why the queue lays out nothing for now. A load hands its items over
    // one by one through this thread, and would wait for every layout in
    // between; a closing window needs the text of its notes, not their
    // layout.
    enum Hold
    {
        WhileLoading = 1,
        WhileClosing = 2,
    };
    void hold(Hold reason);
    void release(Hold reason);
    bool isEmpty() const { return waiting.isEmpty(); }
    // Lays every waiting note out now: for rendering outside the view,
    // which needs their true sizes and text at once.
    void finishAll();

private:
    explicit NoteLayoutQueue(QObject* parent);
    void step();

    QList<QPointer<GraphicsTextItem>> waiting;
    // A timer rather than a queued call: the event loop looks at the stop
    // signals and input between two of its steps.
    QTimer timer;
    int holds = 0;
};
