/*
 * Checks the slideshow bar without a real view: which index it requests next, how its history is
 * kept, and what its timer, label, ring and settings popup do. A Fixture collects the indexes sent
 * by imageRequested, and answer() plays the view's part by reporting the last one back through
 * setProgress(). A typical step is thus setProgress(), next() or prev(), then answer(). Random
 * steps draw from a generator with a fixed seed, while pickIndexCases() passes its draws in
 * directly. SettingsHandler::instance is global, so it is set before the controls are built and
 * cleared after they are gone.
 */
#include "testutil_view.h"

#include "app/view/loadercircle.h"
#include "app/view/slideshowcontrols.h"
#include "framework/customize/customizesettings.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/widgetfader.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QtTest>

// The slideshow's bar on its own: which index comes next, the history that
// "previous" walks back through, the timer and the ring.
class TestSlideshowControls : public QObject
{
    Q_OBJECT

    using Mode = SlideshowControls::StepMode;

    struct Fixture
    {
        // Declared before the handler that gets its address, so that it is destroyed after it.
        MemorySettingsStore store;
        std::unique_ptr<SettingsHandler> settings;
        QWidget area;
        WholeAreaLayoutProvider* layout = nullptr;
        SlideshowControls* controls = nullptr;
        QList<int> requested;

        explicit Fixture(Mode mode = Mode::Ordered)
        {
            settings = std::make_unique<SettingsHandler>(&store, QStringLiteral("2.0.3"));
            SettingsHandler::instance = settings.get();
            area.resize(800, 600);
            layout = new WholeAreaLayoutProvider(&area);
            controls = new SlideshowControls(&area, layout);
            // The lambda owns its generator and advances it from call to call, hence mutable. The
            // fixed seed gives the same sequence in each new fixture, so a failing random test
            // fails again at the same step.
            controls->setRandomSource([generator = QRandomGenerator(7)]() mutable { return generator.generate(); });
            QObject::connect(controls, &SlideshowControls::imageRequested, &area,
                             [this](int index) { requested.append(index); });
            // Set once the controls exist, so the mode reaches them as a settings change. Such a
            // change clears the history, so it has to come before the first setProgress() of a
            // test.
            setting(QStringLiteral("SlideshowStepMode"))->set(QVariant::fromValue(mode));
            area.show();
        }
        ~Fixture()
        {
            // Deleted by hand while the handler is still in place and the list that imageRequested
            // appends to still exists; both would be gone or going if this were left to the area.
            delete controls;
            SettingsHandler::instance = nullptr;
        }
        Setting* setting(const QString& name) const
        {
            return settings->getSettings().value(QStringLiteral("General Settings/") + name).value(0);
        }
        // The view's answer to a request: it shows the image and reports it.
        void answer(int count)
        {
            // Needs at least one earlier request, as last() must not be called on an empty list.
            // Reporting the requested index keeps the history as it is; a different index would
            // count as a jump and replace the current entry.
            controls->setProgress(requested.last(), count);
        }
    };

private slots:
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }

    void orderedWrapsAtBothEnds_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<int>("expected");
        QTest::newRow("forward from the last") << 4 << false << 0;
        QTest::newRow("back from the first") << 0 << true << 4;
        QTest::newRow("forward in the middle") << 2 << false << 3;
        QTest::newRow("back in the middle") << 2 << true << 1;
    }

    void orderedWrapsAtBothEnds()
    {
        QFETCH(int, current);
        QFETCH(bool, backwards);
        QFETCH(int, expected);
        Fixture f;
        f.controls->setProgress(current, 5);
        // setProgress() leaves an entry in the history. Clearing it keeps the current index, so
        // the step below depends on that index and the count of 5 alone.
        f.controls->clearHistory();
        backwards ? f.controls->prev() : f.controls->next();
        QCOMPARE(f.requested, QList<int>{expected});
        // No answer() was given, so this also shows that the controls move their own progress when
        // they send the request.
        QCOMPARE(f.controls->getProgress(), expected);
    }

    // The pick on its own, with draws chosen by hand.
    void pickIndexCases_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pool");
        // A 32-bit draw v picks slot n * v >> 32 out of n, so a row can aim at a slot: with n = 4,
        // 0x40000000 gives 1 and 0x80000000 gives 2.
        QTest::addColumn<quint32>("draw");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QList<int>>("poolAfter");
        const quint32 last = 0xffffffffu; // n * v >> 32 == n - 1
        // Slot 1 is the current index, so the pick moves on to 2.
        QTest::newRow("random draws the current: one on")
            << int(Mode::Random) << 1 << 4 << QList<int>() << quint32(0x40000000) << 2 << QList<int>();
        // Slot 3 is the current index and the last one, so moving on wraps to 0.
        QTest::newRow("random draws the current at the end: wraps")
            << int(Mode::Random) << 3 << 4 << QList<int>() << last << 0 << QList<int>();
        QTest::newRow("random draws another") << int(Mode::Random) << 3 << 4 << QList<int>() << quint32(0) << 0
                                              << QList<int>();
        // The pool holds two entries, so the highest draw takes slot 1, the value 3, and leaves 1
        // behind.
        QTest::newRow("shuffle takes from the pool")
            << int(Mode::Shuffle) << 0 << 4 << QList<int>{1, 3} << last << 3 << QList<int>{1};
        // An empty pool is refilled with 0 to 3. The draw lands on slot 2, the current index, so
        // its neighbour 3 is taken and 2 stays for later in the cycle.
        QTest::newRow("refill never starts with the current")
            << int(Mode::Shuffle) << 2 << 4 << QList<int>() << quint32(0x80000000) << 3 << QList<int>{0, 1, 2};
        // The draw lands on slot 3, the current index, and there is no slot after it, so 2 is
        // taken. Unlike the random mode, this doesn't wrap to 0.
        QTest::newRow("refill at the last index steps back")
            << int(Mode::Shuffle) << 3 << 4 << QList<int>() << last << 2 << QList<int>{0, 1, 3};
        // With a single image there is nothing else to pick, so the current one comes again and
        // the pool ends up empty.
        QTest::newRow("refill of one") << int(Mode::Shuffle) << 0 << 1 << QList<int>() << quint32(0) << 0
                                       << QList<int>();
        // A count of 0 must give index 0 and not be used as a divisor for wrapping.
        QTest::newRow("empty list forward") << int(Mode::Ordered) << 0 << 0 << QList<int>() << quint32(0) << 0
                                            << QList<int>();
    }

    void pickIndexCases()
    {
        QFETCH(int, mode);
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(QList<int>, pool);
        QFETCH(quint32, draw);
        QFETCH(int, expected);
        QFETCH(QList<int>, poolAfter);
        // current + 1 is the index an ordered step forward would aim at. The pool is changed in
        // place, which is why it is compared after the call.
        const int picked = SlideshowControls::pickIndex(Mode(mode), current + 1, current, count, pool,
                                                        [draw] { return draw; });
        QCOMPARE(picked, expected);
        QCOMPARE(pool, poolAfter);
    }

    void randomNeverRepeatsTheCurrent()
    {
        Fixture f(Mode::Random);
        f.controls->setProgress(0, 3);
        int previous = 0;
        for (int i = 0; i < 200; ++i) {
            f.controls->next();
            f.answer(3);
            QVERIFY2(f.requested.last() != previous, qPrintable(QString::number(i)));
            QVERIFY(f.requested.last() >= 0 && f.requested.last() < 3);
            previous = f.requested.last();
        }
    }

    void shuffleShowsEachOncePerCycle()
    {
        Fixture f(Mode::Shuffle);
        f.controls->setProgress(0, 4);
        for (int cycle = 0; cycle < 25; ++cycle) {
            // The last image of the previous cycle, or 0 in the first one. The current image is
            // part of a refill, so four steps show all four images, including the one on show
            // before the cycle.
            const int before = f.controls->getProgress();
            QList<int> seen;
            for (int i = 0; i < 4; ++i) {
                f.controls->next();
                f.answer(4);
                seen.append(f.requested.last());
            }
            // A refill never shows the image just shown again.
            QVERIFY(seen.first() != before);
            std::sort(seen.begin(), seen.end());
            QCOMPARE(seen, (QList<int>{0, 1, 2, 3}));
        }
    }

    void historyReplaysWithoutDrawing()
    {
        Fixture f(Mode::Random);
        f.controls->setProgress(0, 10);
        f.controls->next();
        f.answer(10);
        f.controls->next();
        f.answer(10);
        const int first = f.requested.at(0);
        const int second = f.requested.at(1);
        // Back from second to first, back again to 0, then forward to first. These three requests
        // come from the stored entries, so the history keeps its length and just the position
        // moves, ending at 1.
        f.controls->prev();
        f.answer(10);
        f.controls->prev();
        f.answer(10);
        f.controls->next();
        f.answer(10);
        QCOMPARE(f.requested, (QList<int>{first, second, first, 0, first}));
        QCOMPARE(f.controls->getHistory(), (QList<int>{0, first, second}));
        QCOMPARE(f.controls->getHistoryPosition(), 1);

        // A jump nobody stepped to replaces the entry shown and forgets the
        // way forward.
        f.controls->setProgress(7, 10);
        QCOMPARE(f.controls->getHistory(), (QList<int>{0, 7}));
        QCOMPARE(f.controls->getHistoryPosition(), 1);
    }

    void backPastTheStartPrepends()
    {
        Fixture f;
        f.controls->setProgress(2, 5);
        // The history is {2} at position 0, so there is nothing to go back to: the ordered pick 1
        // is put in front and the position stays 0. The second prev() does the same with 0.
        f.controls->prev();
        f.answer(5);
        f.controls->prev();
        f.answer(5);
        QCOMPARE(f.requested, (QList<int>{1, 0}));
        QCOMPARE(f.controls->getHistory(), (QList<int>{0, 1, 2}));
        QCOMPARE(f.controls->getHistoryPosition(), 0);
    }

    void stepModeChangeClearsHistory()
    {
        Fixture f(Mode::Shuffle);
        f.controls->setProgress(0, 5);
        f.controls->next();
        f.answer(5);
        QVERIFY(!f.controls->getHistory().isEmpty());
        f.setting(QStringLiteral("SlideshowStepMode"))->set(QVariant::fromValue(Mode::Ordered));
        QVERIFY(f.controls->getHistory().isEmpty());
        QCOMPARE(f.controls->getHistoryPosition(), 0);
        // The pool went too: an ordered step from here is plain.
        const int shown = f.controls->getProgress();
        f.controls->next();
        // The progress survives the clearing. The modulo covers the case where the shuffle had
        // picked 4, from which the ordered step goes to 0.
        QCOMPARE(f.requested.last(), (shown + 1) % 5);
    }

    void labelTextAndWidth_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");
        // The width is reserved for the longest text the count allows, here "12/12" with 5
        // characters, so the label keeps its width while the index grows. In general that is twice
        // the digits of the count plus one: 100 gives 7.
        QTest::newRow("3/12") << 2 << 12 << "3/12" << 5;
        QTest::newRow("1/0") << 0 << 0 << "1/0" << 3;
        QTest::newRow("5/9") << 4 << 9 << "5/9" << 3;
        QTest::newRow("1/100") << 0 << 100 << "1/100" << 7;
    }

    void labelTextAndWidth()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(int, chars);
        Fixture f;
        f.controls->setProgress(index, count);
        QLabel* label = f.controls->progressLabel();
        QCOMPARE(label->text(), text);
        QCOMPARE(label->width(), chars * label->fontMetrics().horizontalAdvance(QLatin1Char('X')));
    }

    void intervalSetsTheTimer()
    {
        Fixture f;
        QCOMPARE(f.controls->timerAnimation()->duration(), 10000);
        // The setting is in seconds, the animation's duration in milliseconds.
        f.setting(QStringLiteral("SlideshowInterval"))->set(3);
        QCOMPARE(f.controls->timerAnimation()->duration(), 3000);
    }

    void timerEndRequestsTheNextAndRefills()
    {
        Fixture f;
        f.setting(QStringLiteral("SlideshowInterval"))->set(1);
        f.controls->setProgress(0, 3);
        QSignalSpy requested(f.controls, &SlideshowControls::imageRequested);
        f.controls->start();
        // start() requests index 1 at once instead of waiting for the first interval. After the
        // answer, the timer's end brings the second request, for index 2.
        QCOMPARE(requested.count(), 1);
        f.answer(3);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 2, 10000);
        QCOMPARE(requested.last().first().toInt(), 2);
        QVERIFY(f.controls->isPlaying());
    }

    void pauseAndResume()
    {
        Fixture f;
        f.controls->setProgress(0, 3);
        QSignalSpy started(f.controls, &SlideshowControls::started);
        f.controls->start();
        QCOMPARE(started.count(), 1);
        QCOMPARE(f.requested, QList<int>{1});
        QVERIFY(f.controls->isPlaying());
        QVERIFY(f.controls->isEnabled());
        QVERIFY(f.controls->isVisible());
        QCOMPARE(f.controls->playPauseAction()->getIconPath(), QStringLiteral(":/icons/playback_pause.svg"));

        f.controls->playPauseAction()->trigger(Action::Other);
        QVERIFY(!f.controls->isPlaying());
        QVERIFY(f.controls->isEnabled());
        QCOMPARE(f.controls->playPauseAction()->getIconPath(), QStringLiteral(":/icons/playback_play.svg"));
        // Resuming must carry on from this time. It must also neither emit started again nor
        // request another image, which the unchanged counts below check.
        const int paused = f.controls->timerAnimation()->currentTime();

        f.controls->playPauseAction()->trigger(Action::Other);
        QVERIFY(f.controls->isPlaying());
        QCOMPARE(started.count(), 1);
        QCOMPARE(f.requested, QList<int>{1});
        QVERIFY(f.controls->timerAnimation()->currentTime() >= paused);

        // Unlike a pause, stopping ends the session: the controls are disabled and hidden, and
        // both history and progress start over. The checks follow without waiting, so all of this
        // has to happen inside the call.
        f.controls->stop();
        QVERIFY(!f.controls->isPlaying());
        QVERIFY(!f.controls->isEnabled());
        QVERIFY(f.controls->isHidden());
        QVERIFY(f.controls->getHistory().isEmpty());
        QCOMPARE(f.controls->getProgress(), 0);
    }

    void fadeModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("options");
        QTest::addColumn<bool>("circleOnControls");
        QTest::newRow("controls") << int(SlideshowControls::FadeMode::Controls) << 0x1E << true;
        QTest::newRow("all") << int(SlideshowControls::FadeMode::All) << 0x1E << false;
        QTest::newRow("none") << int(SlideshowControls::FadeMode::None) << 0 << false;
    }

    void fadeModes()
    {
        QFETCH(int, mode);
        QFETCH(int, options);
        QFETCH(bool, circleOnControls);
        Fixture f;
        f.setting(QStringLiteral("SlideshowFadeMode"))->set(QVariant::fromValue(SlideshowControls::FadeMode(mode)));
        QCOMPARE(int(f.controls->getFadeMode()), mode);
        QCOMPARE(int(f.controls->fader()->fadeOptions()), options);
        // The ring's parent decides what happens to it in a fade: as a child of the content frame
        // it disappears with the frame, as a child of the controls it stays visible.
        QWidget* owner = f.controls->loaderCircle()->parentWidget();
        QCOMPARE(owner == f.controls, circleOnControls);
        QCOMPARE(owner == f.controls->contentFrame(), !circleOnControls);

        // Faded out, the ring stays over the canvas only in the first mode.
        f.controls->setProgress(0, 3);
        f.controls->start();
        // Without fade options there is no fade-out to wait for, so the "none" row ends here.
        if (options == 0)
            return;
        f.controls->fader()->fade(WidgetFader::FadeOut);
        QTRY_VERIFY_WITH_TIMEOUT(f.controls->contentFrame()->isHidden(), 10000);
        QCOMPARE(f.controls->loaderCircle()->isVisible(), circleOnControls);
    }

    // Showing raises the controls above their settings popup among the
    // parent's children, so the parent deletes the popup first: the
    // controls, deleted next, must not delete it a second time.
    void parentDeletesAfterASlideshow()
    {
        MemorySettingsStore store;
        SettingsHandler settings(&store, QStringLiteral("2.0.3"));
        SettingsHandler::instance = &settings;
        // Built by hand instead of with Fixture, whose destructor deletes the controls itself;
        // here the parent has to do the deleting.
        auto* area = new QWidget;
        area->resize(800, 600);
        auto* layout = new WholeAreaLayoutProvider(area);
        auto* controls = new SlideshowControls(area, layout);
        // Made with the controls' row, at the start of the slideshow.
        QVERIFY(!controls->settingsPopup());
        area->show();
        controls->setProgress(0, 2);
        controls->start();
        // A QPointer turns null when its object is destroyed, so it can be asked after the area is
        // gone.
        QPointer<PopupWidget> popup = controls->settingsPopup();
        QVERIFY(popup);
        QTRY_VERIFY(controls->isVisible());
        controls->stop();
        const QObjectList children = area->children();
        // QObject deletes its children in list order. This pins down the order the test is about:
        // popup first, controls second.
        QVERIFY(children.indexOf(popup.data()) < children.indexOf(controls));

        QPointer<SlideshowControls> gone = controls;
        delete area;
        QVERIFY(!gone);
        QVERIFY(!popup);
        SettingsHandler::instance = nullptr;
    }

    void settingsPopupRows()
    {
        Fixture f;
        // Builds the row and its popup without starting a slideshow; settingsContent() is read
        // after that.
        f.controls->ensureContent();
        CustomizeSettings* content = f.controls->settingsContent();
        QCOMPARE(content->objectName(), QStringLiteral("slideshowSettings"));
        QVERIFY(content->labelFor(QStringLiteral("Step order")));
        QVERIFY(content->labelFor(QStringLiteral("Time interval")));
        QVERIFY(content->labelFor(QStringLiteral("Fade")));
    }
};

// Supplies main(), which runs the private slots. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSlideshowControls)
#include "tst_slideshowcontrols.moc"
