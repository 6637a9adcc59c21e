/*
 * Builds small GIFs in memory with testutil_gif.h and drives a Movie over each of them directly.
 * Signal spies and connected lambdas record the state, frame and speed signals, and the centre
 * pixel of a picture tells which frame it shows, compared with the colour testgif gives for that
 * frame number. Most tests step by direct calls and need no waiting; the looping test runs the
 * event loop, because there the movie's own timer must advance the frames. Each test makes its own
 * Movie, so no state carries over from one to the next.
 */
#include "app/images/movie.h"
#include "testutil_gif.h"

#include <QSignalSpy>
#include <QtTest>

// The GIF player: pacing, states and their signals, stepping and thumbnails.
class TestMovie : public QObject
{
    Q_OBJECT

    static QRgb centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2) | 0xff000000; }

private slots:
    // The rows fix the formula (delay - elapsed) / speed, cut to a whole number and not below 0.
    // The decode time comes off before the division: (100 - 10) / 2.0 is 45, while 100 / 2.0 - 10
    // would give 40.
    void frameInterval_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("interval");
        QTest::newRow("plain") << 100 << 0 << 1.0f << 100;
        QTest::newRow("decode time taken off, double speed") << 100 << 10 << 2.0f << 45;
        QTest::newRow("half speed") << 100 << 10 << 0.5f << 180;
        QTest::newRow("truncated") << 100 << 0 << 3.0f << 33;
        // 20 - 35 is negative, so the next frame is due at once and the interval is 0.
        QTest::newRow("decode slower than the frame") << 20 << 35 << 1.0f << 0;
    }

    void frameInterval()
    {
        QFETCH(int, delay);
        QFETCH(int, elapsed);
        QFETCH(float, speed);
        QFETCH(int, interval);
        QCOMPARE(Movie::frameInterval(delay, elapsed, speed), interval);
    }

    // Neither start() nor unpausing may leave NotRunning or emit a state when there is just one
    // frame, and next() returns false. The picture must still be readable.
    void singleFrameNeverPlays()
    {
        Movie movie(testgif::makeGif(QSize(8, 6), 1), QByteArray());
        QSignalSpy states(&movie, &Movie::stateChanged);
        movie.start();
        movie.setPaused(false);
        QCOMPARE(movie.state(), Movie::NotRunning);
        QCOMPARE(states.count(), 0);
        QVERIFY(!movie.next());
        const QImage image = movie.currentImage();
        QCOMPARE(image.size(), QSize(8, 6));
        QCOMPARE(centre(image), testgif::frameColour(0));
    }

    void pauseSignals()
    {
        Movie movie(testgif::makeGif(QSize(4, 4), 3, 100), QByteArray());
        QSignalSpy states(&movie, &Movie::stateChanged);
        movie.setPaused(true); // stopped: nothing to pause
        QCOMPARE(states.count(), 0);
        movie.start();
        movie.setPaused(true);
        movie.setPaused(true); // reported again
        // One signal from start() and one from each setPaused(true), so a repeated pause is not
        // swallowed although the state stays the same.
        QCOMPARE(states.count(), 3);
        QCOMPARE(states.at(1).at(0).value<Movie::State>(), Movie::Paused);
        QCOMPARE(states.at(2).at(0).value<Movie::State>(), Movie::Paused);
        QCOMPARE(movie.remainingTime(), -1);
        movie.setPaused(false);
        QCOMPARE(movie.state(), Movie::Running);
    }

    void stopRewindsAfterReportingTheState()
    {
        Movie movie(testgif::makeGif(QSize(4, 4), 4, 100), QByteArray());
        movie.start();
        QVERIFY(movie.next());
        QVERIFY(movie.next());
        // Two steps end on frame 1, not 2: on a movie that has shown nothing yet, the first next()
        // shows frame 0.
        QCOMPARE(movie.currentFrameNumber(), 1);
        QStringList order;
        // Connected after the stepping, so the list holds just what stop() emits, in its order.
        connect(&movie, &Movie::stateChanged, this,
                [&order](Movie::State s) { order << QStringLiteral("state %1").arg(int(s)); });
        connect(&movie, &Movie::frameChanged, this, [&order](int f) { order << QStringLiteral("frame %1").arg(f); });
        movie.stop();
        QCOMPARE(order, QStringList({QStringLiteral("state 0"), QStringLiteral("frame 0")}));
        QCOMPARE(centre(movie.currentImage()), testgif::frameColour(0));
    }

    void steppingAndJumping()
    {
        Movie movie(testgif::makeGif(QSize(4, 4), 5), QByteArray());
        QCOMPARE(movie.frameCount(), 5);
        QVERIFY(movie.jumpToFrame(3));
        QCOMPARE(centre(movie.currentImage()), testgif::frameColour(3));
        QVERIFY(movie.prev());
        QCOMPARE(movie.currentFrameNumber(), 2);
        // With five frames, -1 wraps to index 4, while 99 below falls back to 0.
        QVERIFY(movie.jumpToFrame(-1)); // the last frame
        QCOMPARE(movie.currentFrameNumber(), 4);
        QVERIFY(movie.next()); // loops
        QCOMPARE(movie.currentFrameNumber(), 0);
        QVERIFY(movie.jumpToFrame(99)); // beyond the end: the first frame
        QCOMPARE(movie.currentFrameNumber(), 0);
        // Stepping while stopped starts no timer.
        QCOMPARE(movie.remainingTime(), -1);
    }

    void greyRedrawsTheCurrentFrame()
    {
        Movie movie(testgif::makeGif(QSize(4, 4), 4), QByteArray());
        QVERIFY(movie.jumpToFrame(2));
        QSignalSpy frames(&movie, &Movie::frameChanged);
        movie.setGrayscale(true);
        // Exactly one redraw, reported under the unchanged number 2, so listeners repaint without
        // a step.
        QCOMPARE(frames.count(), 1);
        QCOMPARE(frames.at(0).at(0).toInt(), 2);
        QCOMPARE(centre(movie.currentImage()), testgif::greyOf(testgif::frameColour(2)));
    }

    void speedChangeRescalesTheWait()
    {
        Movie movie(testgif::makeGif(QSize(4, 4), 3, 100), QByteArray()); // 1000 ms a frame
        movie.currentImage(); // decodes frame 0, whose delay the start waits
        movie.start();
        QSignalSpy speeds(&movie, &Movie::playbackSpeedChanged);
        movie.setPlaybackSpeed(0.5f);
        QCOMPARE(speeds.count(), 1);
        // Half speed turns the 1000 ms wait into about 2000 ms. The lower bound leaves room for
        // time that passes while the test runs, and still fails if the old wait of at most 1000 ms
        // were kept.
        const int remaining = movie.remainingTime();
        QVERIFY2(remaining > 1500 && remaining <= 2000, qPrintable(QString::number(remaining)));
    }

    void playsAndLoops()
    {
        Movie movie(testgif::makeGif(QSize(4, 4), 3, 1), QByteArray()); // 10 ms a frame
        QSignalSpy frames(&movie, &Movie::frameChanged);
        movie.start();
        // Runs the event loop until four frames have been reported: 0, 1, 2 and then 0 again,
        // which proves the loop. The long limit is for slow machines; the wait ends as soon as the
        // condition holds.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 4, 30000);
        QCOMPARE(frames.at(0).at(0).toInt(), 0);
        QCOMPARE(frames.at(1).at(0).toInt(), 1);
        QCOMPARE(frames.at(2).at(0).toInt(), 2);
        QCOMPARE(frames.at(3).at(0).toInt(), 0);
    }

    void thumbnailsLeaveTheShownFrame()
    {
        Movie movie(testgif::makeGif(QSize(200, 100), 3, 7), QByteArray());
        QVERIFY(movie.jumpToFrame(1));
        // In order, backwards and again: each thumbnail shows its own frame.
        for (int i : {0, 1, 2, 0, 2, 1}) {
            const QImage thumbnail = movie.frameThumbnail(i, QSize(70, 70));
            // 200x100 fitted into 70x70 keeps its proportions: the width sets the scale, so the
            // height is 35.
            QCOMPARE(thumbnail.size(), QSize(70, 35));
            // The GIF's delay of 7 is in hundredths of a second, reported as 70 ms.
            QCOMPARE(movie.frameDelay(i), 70);
            QCOMPARE(centre(thumbnail), testgif::frameColour(i));
        }
        // Frame 3 is past the end of three frames and gives a null picture, unlike jumpToFrame(),
        // which goes to the first frame.
        QVERIFY(movie.frameThumbnail(3, QSize(70, 70)).isNull());
        QCOMPARE(movie.currentFrameNumber(), 1);
    }

    // Data that is no GIF gives a null picture, and start() leaves the movie in NotRunning.
    void garbageShowsNothing()
    {
        Movie movie(QByteArray("not a gif at all"), QByteArray());
        QVERIFY(movie.currentImage().isNull());
        movie.start();
        QCOMPARE(movie.state(), Movie::NotRunning);
    }
};

QTEST_GUILESS_MAIN(TestMovie)
#include "tst_movie.moc"
