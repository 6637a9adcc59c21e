// The main window on a real X server, driven through XTest as a user would:
// a file dialog closed with Return, the colour presets on their keys and in
// the settings window, where windows and questions open, and clicks on the
// canvas that locks and check lists answer.

#include "tests/mainwindow/testutil_autosaveprobe.h"
#include "testutil_mainwindow.h"
#include "testutil_whenshown.h"

#include "app/loaders/loadsource.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/startup/logdialog.h"
#include "app/startup/localserver.h"
#include "app/startup/toast.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "app/toolbars/unlocktoolbar.h"
#include "app/view/graphicsview.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/htmlnesting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorpreset.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/customizewindow.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/popupwidget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"
#include "tests/scene/testutil_notehtml.h"

#include <X11/Xutil.h>

#include <functional>

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeControl = 37;
constexpr unsigned keycodeAlt = 64;
constexpr unsigned keycodeReturn = 36;
constexpr unsigned keycodeI = 31;
constexpr unsigned keycodeDigit1 = 10;
constexpr unsigned keycodeA = 38;
constexpr unsigned keycodeG = 42;
constexpr unsigned keycodeL = 46;
constexpr unsigned keycodeK = 45;
constexpr unsigned keycodeN = 57;

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// Calls `seen` with each widget of type T as it is first shown, from within
// its show.
template<typename T>
class OnShow : public QObject
{
public:
    explicit OnShow(std::function<void(T*)> seen) : seen(std::move(seen)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* widget = qobject_cast<T*>(watched))
                seen(widget);
        }
        return false;
    }

private:
    std::function<void(T*)> seen;
};

// Where a scene point is on the screen.
QPoint globalOf(GraphicsView* view, QPointF scenePoint)
{
    return view->viewport()->mapToGlobal(view->mapFromScene(scenePoint));
}

// Adds a note as pasted HTML and waits until it is in the scene.
GraphicsTextItem* pasteNote(MainWindow* window, MainWindowFixture& fixture, const QString& html, QPointF pos)
{
    // Nothing selected: pasted items would go into a selected one.
    window->getScene()->clearSelection();
    const QList<GraphicsItem*> before = window->getScene()->items();
    LoadSource source;
    source.html = html;
    source.text = QStringLiteral("x");
    source.position = pos;
    window->loadImage(source);
    if (!fixture.waitIdle())
        return nullptr;
    for (GraphicsItem* item : window->getScene()->items()) {
        if (!before.contains(item))
            return qobject_cast<GraphicsTextItem*>(item);
    }
    return nullptr;
}

QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        // A dialog button keeps its label apart from the push button's.
        auto* dialogButton = qobject_cast<DialogButton*>(button);
        if ((dialogButton ? dialogButton->text() : button->text()) == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestMainWindowX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileDialogClosedWithReturnLeavesTheMouse();
    void savedPresetsAppearApplyAndDelete();
    void emptyPresetKeepsTheColors();
    void windowsOpenInPlace();
    void logOpensOverTheSettingsWindow();
    void lockedGroupHoldsItsMembers();
    void clickTicksAChecklistBox_data();
    void clickTicksAChecklistBox();
    void linkEditorLeavesTheNoteInSight();

private:
    std::unique_ptr<FakeInput> input;
};

void TestMainWindowX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs an X server (runs under xvfb-run)");
    input = std::make_unique<FakeInput>(30);
    if (!input->isValid())
        QSKIP("XTest is not available");
}

void TestMainWindowX11::fileDialogClosedWithReturnLeavesTheMouse()
{
    QTemporaryDir folder;
    const QString image = folder.filePath(QStringLiteral("red.png"));
    QVERIFY(writePng(image, QSize(200, 200), Qt::red));
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);

    // The path is typed into the dialog and Return pressed there: the dialog
    // closes on the press, before the key is let go.
    WhenShown<QFileDialog> typePath([this, image](QFileDialog* dialog) {
        dialog->activateWindow();
        QTRY_VERIFY(dialog->isActiveWindow());
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(image);
        input->chord({keycodeReturn});
    });
    input->chord({keycodeControl, keycodeI});
    QTRY_VERIFY(typePath.done);
    QTRY_COMPARE_WITH_TIMEOUT(window->getScene()->items().size(), 1, 20000);
    QVERIFY(fixture.waitIdle());
    auto* item = dynamic_cast<GraphicsItem*>(window->getScene()->items().first());
    QVERIFY(item);
    // A new image comes selected.
    QTRY_VERIFY(item->isSelected());
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());

    // Clicks work at once, without Escape first: one beside the image
    // clears the selection, one on it selects it again.
    GraphicsView* view = window->getView();
    input->click(view->viewport()->mapToGlobal(QPoint(10, view->viewport()->height() / 2)));
    QTRY_VERIFY(!item->isSelected());
    const QPoint onItem = view->viewport()->mapToGlobal(view->mapFromScene(item->sceneBoundingRect().center()));
    input->click(onItem);
    QTRY_VERIFY(item->isSelected());
}

void TestMainWindowX11::savedPresetsAppearApplyAndDelete()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    CustomizeWindow* settingsWindow = window->getFrame()->getCustomizeWindow();
    QVERIFY(colors && settingsWindow);
    settingsWindow->setActiveTab(colors);
    settingsWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(settingsWindow));
    settingsWindow->activateWindow();
    QTRY_VERIFY(settingsWindow->isActiveWindow());
    QPushButton* saveButton = buttonWithText(colors, QStringLiteral("Save current to preset"));
    QVERIFY(saveButton);

    // Saves the active colours through the dialog, as the user clicks.
    auto saveTo = [&](const QString& presetName) {
        WhenShown<ConfirmDialog> choose([this, presetName](ConfirmDialog* dialog) {
            QTRY_VERIFY(dialog->isVisible() && buttonWithText(dialog, presetName));
            QTest::qWait(100);
            input->click(centreOf(buttonWithText(dialog, presetName)));
        });
        input->click(centreOf(saveButton));
        QTRY_VERIFY(choose.done);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    };

    // The Dark colours, the defaults of every custom preset, stored in
    // Custom2: nothing differs from its defaults, yet it was saved.
    saveTo(QStringLiteral("Custom2"));
    ColorPreset* custom2 = colors->getPreset(QStringLiteral("Custom2"));
    QTRY_VERIFY(custom2->getButton()->isVisible());

    // A preset that differs only in its opacity.
    colors->setMasterOpacity(80);
    saveTo(QStringLiteral("Custom3"));
    ColorPreset* custom3 = colors->getPreset(QStringLiteral("Custom3"));
    QTRY_VERIFY(custom3->getButton()->isVisible());
    colors->setMasterOpacity(100);

    // Alt+6 applies it.
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    input->chord({keycodeAlt, keycodeDigit1 + 5});
    QTRY_COMPARE(qRound(colors->currentMasterOpacity() * 100), 80);

    // And it can be deleted: the pointer on it shows the delete button.
    settingsWindow->activateWindow();
    QTRY_VERIFY(settingsWindow->isActiveWindow());
    input->moveTo(centreOf(custom3->getButton()) + QPoint(0, 1));
    input->moveTo(centreOf(custom3->getButton()));
    IconButton* deleteButton = nullptr;
    QTRY_VERIFY((deleteButton = colors->findChild<IconButton*>(QStringLiteral("closeButton")))
                && deleteButton->isVisible());
    WhenShown<ConfirmDialog> confirm([this](ConfirmDialog* dialog) {
        QTRY_VERIFY(buttonWithText(dialog, QStringLiteral("Delete")));
        QTest::qWait(100);
        input->click(centreOf(buttonWithText(dialog, QStringLiteral("Delete"))));
    });
    input->click(centreOf(deleteButton));
    QTRY_VERIFY(confirm.done);
    QTRY_VERIFY(!custom3->getButton()->isVisible());
    for (auto it = fixture.settingsStore.values.cbegin(); it != fixture.settingsStore.values.cend(); ++it)
        QVERIFY2(!it.key().startsWith(QStringLiteral("Appearance/Custom3")), qPrintable(it.key()));
    QVERIFY(custom2->getButton()->isVisible());
    settingsWindow->hide();
}

void TestMainWindowX11::emptyPresetKeepsTheColors()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    auto background = [colors] { return colors->getColor(QStringLiteral("Background"), QStringLiteral("Active"))->color; };
    const QColor light = colors->getColor(QStringLiteral("Background"), QStringLiteral("Light"))->color;
    QVERIFY(background() != light);

    input->chord({keycodeAlt, keycodeDigit1 + 1});
    QTRY_COMPARE(background(), light);
    // Custom1 was never saved into.
    input->chord({keycodeAlt, keycodeDigit1 + 3});
    Toast* toast = nullptr;
    QTRY_VERIFY((toast = window->getToastHandler()->openToast(QStringLiteral("emptyPreset"))) && toast->isVisible());
    bool named = false;
    for (const QLabel* label : toast->findChildren<QLabel*>())
        named = named || (label->isVisible() && label->text().contains(QStringLiteral("Custom1")));
    QVERIFY(named);
    QCOMPARE(background(), light);
    QCOMPARE(fixture.settingsStore.values.value(QStringLiteral("Appearance/Active/Colors/Background")).toString(),
             light.name(QColor::HexArgb));
}

void TestMainWindowX11::windowsOpenInPlace()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QHash<QString, QVariant> stored;
    QRect first;
    {
        MainWindowFixture fixture;
        MainWindow* window = fixture.start();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        // About two thirds of the screen, in its middle.
        QCOMPARE(window->size(), available.size() * 2 / 3);
        QVERIFY((window->geometry().center() - available.center()).manhattanLength() <= 2);
        first = window->geometry();
        fixture.closeWindow();
        stored = fixture.settingsStore.values;
    }
    for (const bool thisOneFirst : {false, true}) {
        // Another instance is running (its lock file is there, older): the
        // next window steps aside from where the last one was. Two instances
        // started together, each with a folder to open, see each other's
        // lock file when they place their windows: the one that started
        // later steps aside, the other stays, so that they never open
        // exactly over each other.
        MainWindowFixture fixture(stored);
        LocalServer other(fixture.pool);
        const auto lockOf = [&](const LocalServer& server) {
            return server.getTempFolderPath() + QLatin1Char('/') + server.getKey() + QStringLiteral(".lock");
        };
        QFile ownLock(lockOf(*fixture.server));
        QFile otherLock(lockOf(other));
        QVERIFY(ownLock.exists() && otherLock.exists());
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        QVERIFY(ownLock.open(QIODevice::ReadWrite) && otherLock.open(QIODevice::ReadWrite));
        QVERIFY(ownLock.setFileTime(thisOneFirst ? start : start.addSecs(1), QFileDevice::FileModificationTime));
        QVERIFY(otherLock.setFileTime(thisOneFirst ? start.addSecs(1) : start, QFileDevice::FileModificationTime));
        MainWindow* window = fixture.start();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), first.size());
        QCOMPARE(window->pos(), first.topLeft() + (thisOneFirst ? QPoint(0, 0) : QPoint(40, 40)));
    }
    {
        // The first start's question about statistics opens over the window,
        // once the window is on the screen: not before its first frame.
        MainWindowFixture fixture;
        fixture.settingsStore.values.remove(QStringLiteral("Analytics Settings/AllowAnalytics"));
        QRect question;
        QRect windowRect;
        MainWindow* window = nullptr;
        int questions = 0;
        bool windowShownFirst = false;
        OnShow<ConfirmDialog> shown([&](ConfirmDialog*) {
            ++questions;
            windowShownFirst = window && window->windowHandle() && window->windowHandle()->isExposed();
        });
        WhenShown<ConfirmDialog> answer([&](ConfirmDialog* dialog) {
            QTRY_VERIFY(dialog->isVisible());
            QTest::qWait(100);
            question = dialog->frameGeometry();
            windowRect = window ? window->frameGeometry() : QRect();
            dialog->reject();
        });
        window = fixture.start();
        QVERIFY(window);
        QTRY_VERIFY(answer.done);
        QVERIFY2(windowRect.contains(question), qPrintable(QStringLiteral("question %1,%2 %3x%4")
                                                                .arg(question.x())
                                                                .arg(question.y())
                                                                .arg(question.width())
                                                                .arg(question.height())));
        QVERIFY((question.center() - windowRect.center()).manhattanLength() <= 4);
        QCOMPARE(questions, 1);
        QVERIFY2(windowShownFirst, "the question was shown before the window's first frame");
    }
}

// "View log" on the System tab: the log window tells the window manager that
// it belongs over the settings window (one that guards the focus maps it
// under the active window otherwise, out of sight), and lies inside the screen.
void TestMainWindowX11::logOpensOverTheSettingsWindow()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    CustomizeWindow* settingsWindow = window->getFrame()->getCustomizeWindow();
    CustomizeSettings* system = window->getSettingsPages().value(QStringLiteral("System"));
    QVERIFY(settingsWindow && system);
    settingsWindow->setActiveTab(system);
    settingsWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(settingsWindow));
    settingsWindow->activateWindow();
    QTRY_VERIFY(settingsWindow->isActiveWindow());
    QPushButton* viewLog = buttonWithText(system, QStringLiteral("View log"));
    QVERIFY(viewLog);
    QTRY_VERIFY(viewLog->isVisible());

    input->click(centreOf(viewLog));
    LogDialog* log = nullptr;
    QTRY_VERIFY((log = window->findChild<LogDialog*>()) && log->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(log));

    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    ::Window owner = 0;
    const bool transient = XGetTransientForHint(display, ::Window(log->winId()), &owner) != 0;
    XCloseDisplay(display);
    QVERIFY2(transient, "the log window names no window it belongs to");
    QCOMPARE(quint64(owner), quint64(settingsWindow->winId()));

    const QRect available = log->screen()->availableGeometry();
    QVERIFY(available.contains(log->frameGeometry()));
    QVERIFY(settingsWindow->frameGeometry().intersects(log->frameGeometry()));
    log->hide();
    settingsWindow->hide();
}

// A note close to the top of the canvas: its toolbar goes below it, and the
// link editor opened with Ctrl+K covers neither the note nor the toolbar.
void TestMainWindowX11::linkEditorLeavesTheNoteInSight()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    GraphicsView* view = window->getView();
    QWidget* viewport = view->viewport();

    // Ctrl+N makes the note where the pointer is, and edits it.
    const QPoint nearTop = viewport->mapToGlobal(QPoint(viewport->width() / 2, 40));
    input->moveTo(nearTop);
    QTRY_COMPARE(QCursor::pos(), nearTop);
    input->chord({keycodeControl, keycodeN});
    QTRY_VERIFY(view->editingTextItem());
    GraphicsTextItem* note = view->editingTextItem();
    auto* toolbar = window->findChild<NoteEditingToolbar*>();
    QVERIFY(toolbar);
    QTRY_VERIFY(toolbar->isVisible());

    // Text to link, selected.
    input->chord({keycodeA});
    input->chord({keycodeA});
    QTRY_VERIFY(!note->isEmpty());
    input->chord({keycodeControl, keycodeA});
    input->chord({keycodeControl, keycodeK});
    PopupWidget* popup = toolbar->getLinkPopup();
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());

    // What is seen of each, without the margins their shadows take.
    auto box = [popup] { return globalRect(popup->popupContentFrame()); };
    auto bar = [toolbar] { return globalRect(toolbar->contentFrame()); };
    auto noteOnScreen = [&] {
        const QRect inView = view->mapFromScene(note->sceneBoundingRect()).boundingRect();
        return QRect(viewport->mapToGlobal(inView.topLeft()), inView.size());
    };
    auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QTRY_VERIFY2(popup->isVisible() && !box().intersects(noteOnScreen()) && !box().intersects(bar()),
                 qPrintable(QStringLiteral("editor %1, note %2, toolbar %3")
                                .arg(text(box()), text(noteOnScreen()), text(bar()))));
}

// Locked with Alt+L, a group keeps its members: a click on one selects
// nothing and offers to unlock the group, and a drag from it moves nothing.
void TestMainWindowX11::lockedGroupHoldsItsMembers()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    GraphicsScene* scene = window->getScene();
    GraphicsView* view = window->getView();
    GraphicsTextItem* left = pasteNote(window, fixture, QStringLiteral("<p>left member</p>"), QPointF(-150, 0));
    GraphicsTextItem* right = pasteNote(window, fixture, QStringLiteral("<p>right member</p>"), QPointF(150, 0));
    QVERIFY(left && right);
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());

    input->chord({keycodeControl, keycodeA});
    QTRY_COMPARE(scene->selectedItems().size(), 2);
    input->chord({keycodeControl, keycodeG});
    GraphicsGroupItem* group = nullptr;
    QTRY_VERIFY((group = qobject_cast<GraphicsGroupItem*>(left->parentItem())) && right->parentItem() == group);
    input->chord({keycodeAlt, keycodeL});
    QTRY_VERIFY(group->getLocked());
    QTRY_VERIFY(scene->selectedItems().isEmpty());
    const QTransform memberBefore = left->worldTransform();
    const QTransform groupBefore = group->worldTransform();

    auto* unlock = window->findChild<UnlockToolbar*>();
    QVERIFY(unlock);
    const QPoint onMember = globalOf(view, left->worldBoundingRect().center());
    input->click(onMember);
    QTRY_VERIFY(unlock->isVisible());
    QCOMPARE(unlock->getItemId(), group->getId());
    QVERIFY(scene->selectedItems().isEmpty());

    input->moveTo(onMember);
    input->button(1, true);
    QTRY_VERIFY(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton));
    input->dragTo(onMember, onMember + QPoint(120, 90));
    input->button(1, false);
    QTRY_COMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
    QCOMPARE(left->parentItem(), group);
    QCOMPARE(left->worldTransform(), memberBefore);
    QCOMPARE(group->worldTransform(), groupBefore);
    QVERIFY(!left->isSelected());
}

void TestMainWindowX11::clickTicksAChecklistBox_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("ticks");
    QTest::newRow("short note") << QString() << true;
    // Shown whole, its tables laid flat: the tick is its first edit.
    QTest::newRow("tables laid flat") << repeated(QStringLiteral("<table><tr><td>"), MaxHtmlNesting + 2)
                                                 + QStringLiteral("deep")
                                                 + repeated(QStringLiteral("</td></tr></table>"), MaxHtmlNesting + 2)
                                      << true;
    // It shows only its beginning: ticked, it would keep only that.
    QTest::newRow("shown in part") << repeated(QStringLiteral("<p>more words</p>"), int(MaxHtmlLength / 16)) << false;
}

// A click on a check-list box of a note that is not being edited ticks it,
// as one undo step that reaches the autosave; a note that shows only part of
// its text refuses the tick, and the window says so.
void TestMainWindowX11::clickTicksAChecklistBox()
{
    QFETCH(QString, after);
    QFETCH(bool, ticks);
    // A long paste asks first; the answer "paste" is remembered.
    MainWindowFixture fixture({{QStringLiteral("General Settings/HidePasteWarning"), true}});
    MainWindow* window = fixture.startActive();
    QVERIFY(window);
    GraphicsView* view = window->getView();
    const QString html = QStringLiteral("<p>Tasks</p><ul><li class=\"unchecked\">first task</li>"
                                        "<li class=\"unchecked\">second task</li></ul>")
                         + after;
    GraphicsTextItem* note = pasteNote(window, fixture, html, QPointF(0, 0));
    QVERIFY(note);
    QCOMPARE(note->isShownInPart(), !ticks);
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    // Laid flat, the note may begin with an empty paragraph.
    const auto task = [note](const QString& text) {
        for (QTextBlock block = note->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text() == text)
                return block;
        }
        return QTextBlock();
    };
    const QTextBlock second = task(QStringLiteral("second task"));
    QVERIFY(second.isValid());
    QCOMPARE(second.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    const int steps = window->getCommandHandler()->groupCount();
    QSignalSpy toasts(window->getToastHandler(), &ToastHandler::errorQueued);

    // The box is drawn in the list's indent, before the item's text.
    const QRectF block = note->document()->documentLayout()->blockBoundingRect(second);
    const QRectF firstLine = second.layout()->lineAt(0).naturalTextRect();
    const QPointF inIndent(block.left() + 0.5 * firstLine.left(), block.top() + firstLine.center().y());
    const QPointF onBox = note->mapToScene(note->textTransform().inverted().map(inIndent));
    // A long note reaches far above the view: its box is brought into it.
    view->centerOn(onBox);
    QTRY_VERIFY(view->viewport()->rect().contains(view->mapFromScene(onBox)));
    auto marker = [&task](const char* text) { return task(QString::fromLatin1(text)).blockFormat().marker(); };
    const QTextBlockFormat::MarkerType firstBefore = marker("first task");
    input->click(globalOf(view, onBox));
    if (!ticks) {
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.first().first().value<Error>(), GraphicsTextItem::shownInPartError());
        QCOMPARE(marker("second task"), QTextBlockFormat::MarkerType::Unchecked);
        QCOMPARE(window->getCommandHandler()->groupCount(), steps);
        QCOMPARE(note->text(), html);
        return;
    }
    QTRY_COMPARE(marker("second task"), QTextBlockFormat::MarkerType::Checked);
    QCOMPARE(marker("first task"), firstBefore);
    QCOMPARE(window->getCommandHandler()->groupCount(), steps + 1);
    const QString autosave = window->getSerializer()->getFilePath();
    QTRY_VERIFY_WITH_TIMEOUT(valueInFile(autosave, QStringLiteral("SELECT text FROM items_notes WHERE id=?"),
                                         note->getId())
                                 .toString()
                                 .contains(QStringLiteral("class=\"checked\"")),
                             60000);

    window->getCommandHandler()->undo();
    QCOMPARE(marker("second task"), QTextBlockFormat::MarkerType::Unchecked);
}

QTEST_MAIN(TestMainWindowX11)
#include "tst_mainwindow_x11.moc"
