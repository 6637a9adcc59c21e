// Where the view is and what it shows around loads, on a real X server with
// the keyboard's auto-repeat on, driven by XTest as a user would: the
// progress of a load whose first file is slow to read, the view after a
// start with a folder, where a picture pasted onto a board goes, and where
// a slideshow leaves the view.

#include "testutil_mainwindow.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/view/graphicsview.h"
#include "framework/widgets/progressentry.h"
#include "framework/widgets/progresswidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"
#include "tests/loaders/testutil_slowfile.h"

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeEscape = 9;
constexpr unsigned keycodeControl = 37;
constexpr unsigned keycodeAlt = 64;
constexpr unsigned keycodeS = 39;
constexpr unsigned keycodeV = 55;
constexpr unsigned keycodeRight = 114;

const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::gray, Qt::darkRed};

// A folder of `count` pictures of the size, each of its own colour.
bool writePictures(const QString& folder, int count, QSize size)
{
    for (int i = 0; i < count; ++i) {
        const QColor colour = colours[i % std::size(colours)].darker(100 + 10 * (i / int(std::size(colours))));
        if (!writePng(QStringLiteral("%1/picture%2.png").arg(folder).arg(i, 2, 10, QLatin1Char('0')), size, colour))
            return false;
    }
    return true;
}

// The part of the scene the view shows.
QRectF shownRect(GraphicsView* view)
{
    return view->mapToScene(view->viewport()->rect()).boundingRect();
}

struct Camera
{
    QTransform transform;
    QPoint pan;
    bool operator==(const Camera& other) const { return transform == other.transform && pan == other.pan; }
};

Camera cameraOf(GraphicsView* view)
{
    return {view->transform(), QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value())};
}

bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

} // namespace

class TestLoadViewX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void slowFirstFileStillShowsProgress();
    void firstLoadShowsTheFolderItLoaded_data();
    void firstLoadShowsTheFolderItLoaded();
    void pictureAddedToABoardCoversNothing();
    void slideshowEndsWhereItBegan();

private:
    // Starts the window with the arguments and waits until it takes keys.
    MainWindow* startActive(MainWindowFixture& fixture, const QStringList& arguments);
    void press(std::initializer_list<unsigned> keycodes) { input->chord(keycodes); }

    std::unique_ptr<FakeInput> input;
};

void TestLoadViewX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs an X server (runs under xvfb-run)");
    input = std::make_unique<FakeInput>(30);
    if (!input->isValid())
        QSKIP("XTest is not available");
    // As `xset r on`: a key held a little long repeats, as for a person.
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XAutoRepeatOn(display);
    XSync(display, False);
    XCloseDisplay(display);
}

MainWindow* TestLoadViewX11::startActive(MainWindowFixture& fixture, const QStringList& arguments)
{
    // No window manager runs here to give it the focus: the fixture asks for it.
    return fixture.startActive(arguments);
}

// The window has the load's job before any file of it is read: the panel
// shows and Escape cancels while the first file still cannot be read.
void TestLoadViewX11::slowFirstFileStillShowsProgress()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writePictures(folder, 3, QSize(40, 30)));
    SlowFile slow(dir.filePath(QStringLiteral("slow.png")));
    QVERIFY(slow.isMade());

    MainWindowFixture fixture;
    // Whatever happens, the file answers before the window goes, which
    // waits for its loader.
    const auto answer = qScopeGuard([&slow] { slow.release(); });
    MainWindow* window = startActive(fixture, {dir.filePath(QStringLiteral("slow.png")), folder});
    QVERIFY(window);
    ProgressWidget* progress = window->getProgressWidget();
    QVERIFY(progress);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 30000);
    QVERIFY(window->getScene()->items().isEmpty());

    press({keycodeEscape});
    QTRY_VERIFY(!progress->getEntries().isEmpty() && progress->getEntries().first()->wasCanceled());
    slow.release();
    QVERIFY(fixture.waitIdle(60000));
    // Cancelled before a file was read: nothing of the folder came.
    QVERIFY(window->getScene()->items().isEmpty());
}

void TestLoadViewX11::firstLoadShowsTheFolderItLoaded_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::newRow("named at the start") << false;
    QTest::newRow("pasted into the empty window") << true;
}

// A load that fills the empty scene with a folder shows all of it, as Space
// would, rather than a close-up of the pictures at the middle, whether the
// folder was named at the start or pasted.
void TestLoadViewX11::firstLoadShowsTheFolderItLoaded()
{
    QFETCH(bool, pasted);
    QTemporaryDir dir;
    QVERIFY(writePictures(dir.path(), 12, QSize(800, 600)));
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture, pasted ? QStringList() : QStringList{dir.path()});
    QVERIFY(window);
    GraphicsView* view = window->getView();
    if (pasted) {
        QVERIFY(fixture.waitIdle(60000));
        QVERIFY(window->getScene()->items().isEmpty());
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(dir.path())});
        QGuiApplication::clipboard()->setMimeData(mime);
        input->moveTo(view->viewport()->mapToGlobal(view->viewport()->rect().center()));
        press({keycodeControl, keycodeV});
        QTRY_COMPARE_WITH_TIMEOUT(window->getScene()->items().size(), 12, 30000);
    }
    QVERIFY(fixture.waitIdle(60000));
    const QList<GraphicsItem*> items = window->getScene()->items();
    QCOMPARE(items.size(), 12);
    const QRectF loaded = graphicsItemsBounds(items);
    const QRectF shown = shownRect(view);
    QVERIFY2(shown.adjusted(-1, -1, 1, 1).contains(loaded),
             qPrintable(QStringLiteral("shown %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    // Fitted: the pictures reach two edges of the view.
    QVERIFY(qAbs(shown.width() - loaded.width()) < 2 || qAbs(shown.height() - loaded.height()) < 2);
}

// A picture pasted onto a packed board goes where it covers none of the
// board's pictures, next to the place it was pasted at, and the view shows
// it there.
void TestLoadViewX11::pictureAddedToABoardCoversNothing()
{
    QTemporaryDir dir;
    const QString board = dir.filePath(QStringLiteral("board"));
    QVERIFY(QDir().mkpath(board));
    // Wallpapers: at 100 % the view shows a part of one of them.
    QVERIFY(writePictures(board, 9, QSize(1600, 1000)));
    const QString added = dir.filePath(QStringLiteral("added.png"));
    QVERIFY(writePng(added, QSize(300, 200), Qt::white));

    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture, {board});
    QVERIFY(window);
    QVERIFY(fixture.waitIdle(60000));
    GraphicsScene* scene = window->getScene();
    GraphicsView* view = window->getView();
    const QList<GraphicsItem*> before = scene->items();
    QCOMPARE(before.size(), 9);
    const QRectF boardRect = graphicsItemsBounds(before);

    // As a person looks at the board: the middle picture at 100 %.
    const QRectF middle = before.at(4)->worldBoundingRect();
    view->resetCameraZoom();
    view->centerOn(middle.center());
    QTRY_VERIFY(shownRect(view).contains(middle.center()));
    QVERIFY(middle.contains(shownRect(view)));

    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(added)});
    QGuiApplication::clipboard()->setMimeData(mime);
    input->moveTo(view->viewport()->mapToGlobal(view->mapFromScene(middle.center())));
    press({keycodeControl, keycodeV});
    QTRY_COMPARE_WITH_TIMEOUT(scene->items().size(), 10, 30000);
    QVERIFY(fixture.waitIdle(60000));

    GraphicsItem* pasted = nullptr;
    for (GraphicsItem* item : scene->items()) {
        if (!before.contains(item))
            pasted = item;
    }
    QVERIFY(pasted);
    const QRectF placed = pasted->worldBoundingRect();
    for (GraphicsItem* item : before)
        QVERIFY2(!overlaps(placed, item->worldBoundingRect()), qPrintable(item->getName()));
    // Beside the board, not far off on the canvas.
    QVERIFY(boardRect.adjusted(-placed.width() - 50, -placed.height() - 50, placed.width() + 50,
                               placed.height() + 50)
                .contains(placed));
    // Placed past the edge of what was shown, it is brought into view: the
    // paste does not seem to do nothing.
    QTRY_VERIFY2(shownRect(view).adjusted(-1, -1, 1, 1).contains(placed),
                 qPrintable(QStringLiteral("placed %1,%2").arg(placed.x()).arg(placed.y())));
}

// Closing a slideshow returns the view to where it was when the slideshow
// began, not a close-up of the picture shown last.
void TestLoadViewX11::slideshowEndsWhereItBegan()
{
    QTemporaryDir dir;
    QVERIFY(writePictures(dir.path(), 3, QSize(640, 480)));
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture, {dir.path()});
    QVERIFY(window);
    QVERIFY(fixture.waitIdle(60000));
    GraphicsView* view = window->getView();
    QCOMPARE(window->getScene()->items().size(), 3);
    // A view of the board of its own, not the one the start chose.
    view->scale(0.8, 0.8);
    const Camera board = cameraOf(view);

    press({keycodeAlt, keycodeS});
    QTRY_VERIFY(!(cameraOf(view) == board));
    const Camera first = cameraOf(view);
    press({keycodeRight});
    QTRY_VERIFY(!(cameraOf(view) == first));
    press({keycodeAlt, keycodeS});
    QTRY_VERIFY(cameraOf(view) == board);
}

QTEST_MAIN(TestLoadViewX11)
#include "tst_loadview_x11.moc"
