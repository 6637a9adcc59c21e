// Bounding how often a window paints while it changes many times a second.

#include "app/view/framepacer.h"

#include <QPaintEvent>
#include <QRegion>
#include <QtTest>

namespace {

class PaintCounter : public QWidget
{
public:
    int paints = 0;
    QRegion lastRegion;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        lastRegion = event->region();
    }
};

} // namespace

class TestFramePacer : public QObject
{
    Q_OBJECT

private slots:
    void heldChangesShowInOneFrame();
};

void TestFramePacer::heldChangesShowInOneFrame()
{
    PaintCounter widget;
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    widget.resize(60, 40);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTRY_VERIFY(widget.paints > 0);
    // An interval no run of this test reaches: whatever is held stays held
    // until the pacing stops.
    auto* pacer = new FramePacer(&widget, 3600 * 1000);

    // Not pacing: each change is a frame of its own.
    int paints = widget.paints;
    widget.update(QRect(0, 0, 5, 5));
    QTRY_COMPARE(widget.paints, paints + 1);

    pacer->setActive(true);
    // The first frame goes at once; the ones asked for after it wait.
    paints = widget.paints;
    widget.update(QRect(0, 0, 5, 5));
    QTRY_COMPARE(widget.paints, paints + 1);
    QRegion changed;
    for (int i = 0; i < 5; ++i) {
        const QRect part(i * 10, 10, 5, 5);
        changed += part;
        widget.update(part);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCOMPARE(widget.paints, paints + 1);

    // Stopped, the held frame shows every change at once.
    pacer->setActive(false);
    QTRY_COMPARE(widget.paints, paints + 2);
    QCOMPARE(widget.lastRegion, changed);

    paints = widget.paints;
    widget.update(QRect(0, 0, 5, 5));
    QTRY_COMPARE(widget.paints, paints + 1);
}

QTEST_MAIN(TestFramePacer)
#include "tst_framepacer.moc"
