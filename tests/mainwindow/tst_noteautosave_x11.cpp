// Notes typed into the real window on a real X server, key by key through
// XTest as a person types, and what the autosave file holds of them while
// they are edited and once editing ends: what a crash or a save would keep.

#include "tests/mainwindow/testutil_autosaveprobe.h"
#include "testutil_mainwindow.h"

#include "app/loaders/loadsource.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/sqlqueryutils.h"
#include "app/view/graphicsview.h"
#include "framework/actions/commandhandler.h"

#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeControl = 37;
constexpr unsigned keycodeN = 57;
constexpr unsigned keycodeEscape = 9;
constexpr unsigned keycodeBackspace = 22;
constexpr unsigned keycodeEnd = 115;

unsigned letterKeycode(QChar letter)
{
    static const QHash<QChar, unsigned> codes{
        {'a', 38}, {'b', 56}, {'c', 54}, {'d', 40}, {'e', 26}, {'f', 41}, {'g', 42}, {'h', 43}, {'i', 31},
        {'j', 44}, {'k', 45}, {'l', 46}, {'m', 58}, {'n', 57}, {'o', 32}, {'p', 33}, {'q', 24}, {'r', 27},
        {'s', 39}, {'t', 28}, {'u', 30}, {'v', 55}, {'w', 25}, {'x', 53}, {'y', 29}, {'z', 52}};
    return codes.value(letter);
}

} // namespace

class TestNoteAutosaveX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textErasedJustBeforeEditingEnds();
    void noteTypedOverPhotosKeepsItsPlace();

private:
    // Types lower-case letters, one key after the other.
    void type(const QString& letters);
    // Ctrl+N with the pointer over the scene point: a new note, edited.
    GraphicsTextItem* newNoteAt(GraphicsView* view, QPointF scenePoint);

    std::unique_ptr<FakeInput> input;
};

void TestNoteAutosaveX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs an X server (runs under xvfb-run)");
    input = std::make_unique<FakeInput>(30);
    if (!input->isValid())
        QSKIP("XTest is not available");
}

void TestNoteAutosaveX11::type(const QString& letters)
{
    for (const QChar letter : letters)
        input->chord({letterKeycode(letter)});
}

GraphicsTextItem* TestNoteAutosaveX11::newNoteAt(GraphicsView* view, QPointF scenePoint)
{
    const QPoint global = view->viewport()->mapToGlobal(view->mapFromScene(scenePoint));
    input->moveTo(global);
    if (!QTest::qWaitFor([&] { return QCursor::pos() == global; }))
        return nullptr;
    input->chord({keycodeControl, keycodeN});
    if (!QTest::qWaitFor([view] { return view->editingTextItem() != nullptr; }))
        return nullptr;
    return view->editingTextItem();
}

// A letter typed, written to the autosave while the note is edited, then
// erased with Backspace and editing ended with Escape at once, before that
// write's delay comes round again: the edit ends where it began, so the
// history keeps no step of it, and the autosave must end as the note is.
void TestNoteAutosaveX11::textErasedJustBeforeEditingEnds()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    GraphicsView* view = window->getView();
    const QString autosave = window->getSerializer()->getFilePath();

    GraphicsTextItem* note = newNoteAt(view, view->mapToScene(view->viewport()->rect().center()));
    QVERIFY(note);
    type(QStringLiteral("first"));
    QTRY_COMPARE(note->plainText(), QStringLiteral("first"));
    input->chord({keycodeEscape});
    QTRY_VERIFY(!view->editingTextItem());
    QTRY_COMPARE_WITH_TIMEOUT(noteTextInFile(autosave, note->getId()), QStringLiteral("first"), 60000);
    const int steps = window->getCommandHandler()->groupCount();

    // Edited again, as a double click edits it, the caret at its end.
    view->setEditingText(note);
    QCOMPARE(view->editingTextItem(), note);
    input->chord({keycodeEnd});
    type(QStringLiteral("x"));
    QTRY_COMPARE(note->plainText(), QStringLiteral("firstx"));
    // Typing paused: the edit in progress reaches the autosave.
    QTRY_COMPARE_WITH_TIMEOUT(noteTextInFile(autosave, note->getId()), QStringLiteral("firstx"), 60000);
    QCOMPARE(view->editingTextItem(), note);

    // A quick hand: the two keys go to the server with nothing between.
    FakeInput quick;
    quick.chord({keycodeBackspace});
    quick.chord({keycodeEscape});
    QTRY_VERIFY(!view->editingTextItem());
    QCOMPARE(note->plainText(), QStringLiteral("first"));
    QCOMPARE(window->getCommandHandler()->groupCount(), steps);
    QTRY_COMPARE_WITH_TIMEOUT(noteTextInFile(autosave, note->getId()), QStringLiteral("first"), 60000);
}

// A new note typed over photos and not yet ended: what the autosave holds of
// it while it is edited (all a kill would leave) has it where it is on the
// canvas, above the photos, not where it stood before it joined the scene.
void TestNoteAutosaveX11::noteTypedOverPhotosKeepsItsPlace()
{
    QTemporaryDir folder;
    LoadSource photos;
    for (const char* name : {"red.png", "blue.png"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QVERIFY(writePng(path, QSize(300, 300), name[0] == 'r' ? Qt::red : Qt::blue));
        photos.urls.append(QUrl::fromLocalFile(path));
    }
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    GraphicsView* view = window->getView();
    GraphicsScene* scene = window->getScene();
    window->loadImage(photos);
    QVERIFY(fixture.waitIdle());
    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : scene->items()) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            images.append(image);
    }
    QCOMPARE(images.size(), 2);
    scene->clearSelection();
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());

    GraphicsTextItem* note = newNoteAt(view, images.first()->sceneBoundingRect().center());
    QVERIFY(note);
    type(QStringLiteral("over"));
    QTRY_COMPARE(note->plainText(), QStringLiteral("over"));
    const QString autosave = window->getSerializer()->getFilePath();
    QTRY_COMPARE_WITH_TIMEOUT(noteTextInFile(autosave, note->getId()), QStringLiteral("over"), 60000);
    QCOMPARE(view->editingTextItem(), note);

    const auto column = [&](const QString& name, qint64 id) {
        return valueInFile(autosave, QStringLiteral("SELECT %1 FROM items WHERE id=?").arg(name), id);
    };
    const double z = column(QStringLiteral("z"), note->getId()).toDouble();
    QCOMPARE(z, note->zValue());
    for (GraphicsImageItem* image : std::as_const(images))
        QVERIFY2(z > column(QStringLiteral("z"), image->getId()).toDouble(), "the note is stored below a photo");
    QCOMPARE(column(QStringLiteral("sort_order"), note->getId()).toString(),
             qvariantToString(QVariant::fromValue(note->orderValue())));
    QCOMPARE(column(QStringLiteral("parent"), note->getId()).toLongLong(), GraphicsItem::InvalidId);
    input->chord({keycodeEscape});
    QTRY_VERIFY(!view->editingTextItem());
}

QTEST_MAIN(TestNoteAutosaveX11)
#include "tst_noteautosave_x11.moc"
