// The main window and its dialogs with the keyboard alone, on a real X server
// with a window manager (openbox) that frames, places and focuses windows,
// keys pressed through XTest while the server repeats held keys: the binding
// editor takes the first key pressed and Return then applies it, maximising
// and restoring give back the window's place, the unsaved-changes question
// shows where its focus is, and the export dialogs show every row they have;
// the title bar comes on hover also while the window fills the screen, and the
// hierarchy panel takes the keyboard when it is opened.

#include "testutil_mainwindow.h"
#include "testutil_whenshown.h"
#include "tests/customize/testutil_contrast.h"

#include "app/loaders/loadsource.h"
#include "app/scene/graphicsscene.h"
#include "app/toolbars/graphicsitemtreeview.h"
#include "app/view/graphicsview.h"
#include "framework/actions/actionhandler.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/keybinder.h"
#include "framework/customize/keyedit.h"
#include "framework/frames/commandpalette.h"
#include "framework/frames/commandpalettemodel.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/frame.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/spinbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QImage>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"
#include "tests/actions/testutil_windowmanager.h"

#include <cmath>
#include <functional>

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeControl = 37;
constexpr unsigned keycodeQ = 24;
constexpr unsigned keycodeF6 = 72;
constexpr unsigned keycodeEscape = 9;
constexpr unsigned keycodeReturn = 36;
constexpr unsigned keycodeTab = 23;
constexpr unsigned keycodeShift = 50;
constexpr unsigned keycodeE = 26;
constexpr unsigned keycodeJ = 44;

const QString FlipName = QStringLiteral("Flip Image Horizontally");

// The pixels of a widget as the server shows them.
QImage onScreen(QWidget* widget)
{
    return widget->screen()
        ->grabWindow(0, widget->mapToGlobal(QPoint(0, 0)).x(), widget->mapToGlobal(QPoint(0, 0)).y(),
                     widget->width(), widget->height())
        .toImage()
        .scaled(widget->size())
        .convertToFormat(QImage::Format_RGB32);
}

// How many pixels changed between two pictures of one widget by at least
// 3:1, the least contrast at which a focus indicator is seen.
int pixelsChangedAtThreeToOne(const QImage& before, const QImage& after)
{
    int count = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            if (contrast(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0)
                ++count;
        }
    }
    return count;
}

// What a widget shows to name itself in a failure.
QString describe(const QWidget* widget)
{
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    return QStringLiteral("%1 \"%2\" %3").arg(QString::fromLatin1(widget->metaObject()->className()), text,
                                                widget->objectName());
}

// The first widget of the dialog's page or buttons that is not wholly
// inside the dialog or inside its own parent, where it would be cut off;
// empty when everything shows.
QString firstCutOff(ConfirmDialog* dialog)
{
    auto* page = dialog->findChild<CustomizeSettings*>();
    if (!page)
        return QStringLiteral("no settings page");
    QList<QWidget*> shown = page->findChildren<QWidget*>();
    shown.append(page);
    shown.append(dialog->getButton(QStringLiteral("Export")));
    shown.append(dialog->getButton(QStringLiteral("Cancel")));
    for (QWidget* widget : std::as_const(shown)) {
        if (!widget || !widget->isVisible() || widget->size().isEmpty())
            continue;
        const QRect inDialog(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
        if (!dialog->rect().contains(inDialog))
            return describe(widget) + QStringLiteral(" outside the dialog");
        if (widget != page && !widget->parentWidget()->rect().contains(widget->geometry()))
            return describe(widget) + QStringLiteral(" outside its parent");
    }
    return QString();
}

} // namespace

class TestKeyboardX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bindingEditorTakesTheFirstKey();
    void bindingEditorReturnApplies();
    void bindingEditorTabPassesThrough();
    void exportDialogsShowEveryRow_data();
    void exportDialogsShowEveryRow();
    void maximiseThenRestore_data();
    void maximiseThenRestore();
    void unsavedWarningShowsItsFocus();
    void titleBarOnHoverWhileMaximised_data();
    void titleBarOnHoverWhileMaximised();
    void hierarchyTakesTheKeyboard_data();
    void hierarchyTakesTheKeyboard();
    void numberFieldIsOneTabStop();

private:
    // Starts the window and waits until it can take keys; maximising fills
    // the screen above the task bar unless told otherwise.
    MainWindow* startActive(MainWindowFixture& fixture, bool fullScreen = true);
    // Pastes a note into the scene and waits until it is there and the
    // window has the keys again.
    bool addNote(MainWindowFixture& fixture, MainWindow* window, const QString& text);
    // Opens the editor of the first binding of "Flip Image Horizontally" and,
    // once its key field has the focus, runs `keys`; closes the dialog if it
    // is left open. False when the editor never got that far.
    bool inBindingEditor(MainWindow* window, const std::function<void(ConfirmDialog*, KeyEdit*)>& keys);

    std::unique_ptr<FakeInput> input;
    std::unique_ptr<WindowManager> manager;
};

void TestKeyboardX11::initTestCase()
{
    if (const QString missing = startDesktopKeyboard(input, manager); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // An autosave left by an earlier run that was stopped would be offered,
    // and its question would wait for a user.
    QDir shared(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirabo"));
    if (shared.exists())
        QVERIFY(shared.removeRecursively());
}

MainWindow* TestKeyboardX11::startActive(MainWindowFixture& fixture, bool fullScreen)
{
    fixture.settingsStore.values.insert(QStringLiteral("General Settings/MaximizedAboveTaskbar"), fullScreen);
    MainWindow* window = fixture.start();
    if (!window || !QTest::qWaitForWindowExposed(window, 20000))
        return nullptr;
    // The window manager places the window; the keys go where the server
    // has the focus, which the pointer over the window and the server's
    // focus make sure of, whatever the manager decided about the request.
    // The server counts device pixels: on a scaled screen, a pixel of
    // rounding either way.
    const auto placed = [&] {
        const QPointF device = QPointF(window->mapToGlobal(QPoint(0, 0))) * window->devicePixelRatioF();
        return (QPointF(manager->serverPos(window->winId())) - device).manhattanLength() <= 2;
    };
    // Generous: the first window of a busy machine takes its time.
    if (!QTest::qWaitFor(placed, 20000))
        return nullptr;
    input->moveTo(window->mapToGlobal(window->rect().center()));
    window->activateWindow();
    input->focus(window->winId());
    if (!QTest::qWaitForWindowActive(window, 20000))
        return nullptr;
    return window;
}

bool TestKeyboardX11::addNote(MainWindowFixture& fixture, MainWindow* window, const QString& text)
{
    LoadSource source;
    source.html = QStringLiteral("<p>%1</p>").arg(text);
    source.text = text;
    window->loadImage(source);
    if (!fixture.waitIdle() || !QTest::qWaitFor([window] { return !window->getScene()->items().isEmpty(); }))
        return false;
    window->activateWindow();
    input->focus(window->winId());
    return QTest::qWaitFor([window] { return window->isActiveWindow(); });
}

// "Rebind Flip image horizontally" opens with its key field taking keys: the
// first key pressed is the binding, without a click into the field.
void TestKeyboardX11::bindingEditorTakesTheFirstKey()
{
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);
    KeyBinder* binder = window->getKeyBinder();
    QVERIFY(binder);
    const QList<KeyBinder::BindingData*> rows = binder->rowsOf(QStringLiteral("Flip Image Horizontally"));
    QVERIFY(!rows.isEmpty());

    QString taken;
    bool fieldHadTheFocus = false;
    WhenShown<ConfirmDialog> press([&](ConfirmDialog* dialog) {
        // A failed check must not leave the dialog waiting for a user.
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* field = dialog->findChild<KeyEdit*>();
        QVERIFY(field);
        input->focus(dialog->winId());
        QTRY_VERIFY(field->hasFocus());
        fieldHadTheFocus = true;
        input->chord({keycodeF6});
        QTRY_VERIFY(!field->getSequence().isEmpty());
        taken = field->getSequence().toString();
        dialog->getButton(QStringLiteral("Cancel"))->click();
    });
    binder->showSetDialog(rows.first(), nullptr, false);
    QVERIFY(press.done);
    QVERIFY(fieldHadTheFocus);
    QCOMPARE(taken, QStringLiteral("F6"));
}

// After the key is taken, Return applies it, as in any dialog: the focus
// does not stay on the field's clear button, where Return would empty it.
void TestKeyboardX11::bindingEditorReturnApplies()
{
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);
    bool closedByReturn = false;
    QVERIFY(inBindingEditor(window, [&](ConfirmDialog* dialog, KeyEdit* field) {
        input->chord({keycodeF6});
        QTRY_COMPARE(field->getSequence().toString(), QStringLiteral("F6"));
        QTRY_VERIFY(!field->hasFocus());
        input->chord({keycodeReturn});
        QTRY_VERIFY(!dialog->isVisible());
        closedByReturn = dialog->result() == QDialog::Accepted;
    }));
    QVERIFY(closedByReturn);
    QCOMPARE(window->getKeyBinder()->rowsOf(FlipName).first()->binding.sequence.toString(), QStringLiteral("F6"));
}

// Tab walks through the editor: a Tab that brings the focus to the key
// field moves on with the next Tab instead of becoming the binding. Opened
// with the focus in the field, Tab is still taken as a key.
void TestKeyboardX11::bindingEditorTabPassesThrough()
{
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);

    QString afterTabbing;
    bool tabbedIntoTheField = false;
    QVERIFY(inBindingEditor(window, [&](ConfirmDialog*, KeyEdit* field) {
        input->chord({keycodeF6});
        QTRY_VERIFY(!field->hasFocus());
        // Round the dialog until Tab reaches the field again.
        for (int step = 0; step < 12 && !field->hasFocus(); ++step) {
            QWidget* before = QApplication::focusWidget();
            input->chord({keycodeTab});
            QTRY_VERIFY(QApplication::focusWidget() != before);
        }
        tabbedIntoTheField = field->hasFocus();
        QVERIFY(tabbedIntoTheField);
        input->chord({keycodeTab});
        QTRY_VERIFY(!field->hasFocus());
        afterTabbing = field->getSequence().toString();
    }));
    QVERIFY(tabbedIntoTheField);
    QCOMPARE(afterTabbing, QStringLiteral("F6"));

    QString tabAtOpening;
    QVERIFY(inBindingEditor(window, [&](ConfirmDialog*, KeyEdit* field) {
        input->chord({keycodeTab});
        QTRY_VERIFY(!field->getSequence().isEmpty());
        tabAtOpening = field->getSequence().toString();
    }));
    QCOMPARE(tabAtOpening, QStringLiteral("Tab"));
}

bool TestKeyboardX11::inBindingEditor(MainWindow* window, const std::function<void(ConfirmDialog*, KeyEdit*)>& keys)
{
    KeyBinder* binder = window->getKeyBinder();
    if (!binder || binder->rowsOf(FlipName).isEmpty())
        return false;
    bool reached = false;
    WhenShown<ConfirmDialog> step([&](ConfirmDialog* dialog) {
        // A failed check must not leave the dialog waiting for a user.
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        auto* field = dialog->findChild<KeyEdit*>();
        if (!field || !QTest::qWaitForWindowActive(dialog))
            return;
        input->focus(dialog->winId());
        if (!QTest::qWaitFor([field] { return field->hasFocus(); }))
            return;
        reached = true;
        keys(dialog, field);
    });
    binder->showSetDialog(binder->rowsOf(FlipName).first(), nullptr, false);
    return reached && step.done;
}

void TestKeyboardX11::exportDialogsShowEveryRow_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("selected");
    for (const char* preset : {"Dark", "Light", "Glass"}) {
        QTest::addRow("%s, Export scene", preset) << QString::fromLatin1(preset) << false;
        QTest::addRow("%s, Export selected as scene", preset) << QString::fromLatin1(preset) << true;
    }
}

// Ctrl+E and Ctrl+Shift+E open dialogs in which every row, its value and
// every check box lie inside the dialog, whatever the preset and the
// screen's scale (the test runs again at 1.5 and 2): the dialog grows to
// its content, and the size it proposes can be read before Export.
void TestKeyboardX11::exportDialogsShowEveryRow()
{
    QFETCH(QString, preset);
    QFETCH(bool, selected);
    QTemporaryDir dir;
    LoadSource source = writePngs(dir.path(), 2, QSize(1600, 900));
    QVERIFY(!source.urls.isEmpty());
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);
    window->getFrame()->getColorCustomizer()->applyPreset(preset);
    window->loadImage(source);
    QVERIFY(fixture.waitIdle(60000));
    QCOMPARE(window->getScene()->items().size(), 2);
    window->activateWindow();
    input->focus(window->winId());
    QTRY_VERIFY(window->isActiveWindow());

    QString cutOff = QStringLiteral("not shown");
    WhenShown<ConfirmDialog> check([&](ConfirmDialog* dialog) {
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The page sizes its labels and fields once it is shown; the dialog
        // follows.
        [[maybe_unused]] const bool fits =
            QTest::qWaitFor([&] { return (cutOff = firstCutOff(dialog)).isEmpty(); }, 5000);
        input->chord({keycodeEscape});
    });
    if (selected)
        input->chord({keycodeControl, keycodeShift, keycodeE});
    else
        input->chord({keycodeControl, keycodeE});
    QTRY_VERIFY_WITH_TIMEOUT(check.done, 10000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(cutOff.isEmpty(), qPrintable(cutOff));
}

void TestKeyboardX11::maximiseThenRestore_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("full screen (above the task bar)") << true;
    QTest::newRow("maximised") << false;
}

// Maximising (Ctrl+F, the title bar's button) fills the screen from its
// corner, and restoring gives back the size and the place the window had, as
// often as it is done, with the window manager placing the window.
void TestKeyboardX11::maximiseThenRestore()
{
    QFETCH(bool, fullScreen);
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture, fullScreen);
    QVERIFY(window);
    const QRect screen = window->screen()->geometry();
    const QRect normal(manager->serverPos(window->winId()), window->size());
    QVERIFY(normal.size() != screen.size());

    // What Ctrl+F and the title bar's button do; the window manager does
    // the rest, as it does for a user.
    const auto pressControlF = [&] { window->getFrame()->toggleMaximized(); };
    for (int round = 0; round < 3; ++round) {
        pressControlF();
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), screen.size(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->serverPos(window->winId()), screen.topLeft(), 10000);
        QVERIFY(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));

        pressControlF();
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), normal.size(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->serverPos(window->winId()), normal.topLeft(), 10000);
        QVERIFY(!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    }
}

// Asked about unsaved changes, the question shows where its focus is: on the
// answer that Return gives, and, once Tab reaches it, on the check box,
// ringed at 3:1 or more against how it looked without the focus.
void TestKeyboardX11::unsavedWarningShowsItsFocus()
{
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);
    QVERIFY(addNote(fixture, window, QStringLiteral("unsaved")));

    QString firstFocus;
    int ringPixels = 0;
    WhenShown<ConfirmDialog> question([&](ConfirmDialog* dialog) {
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        input->focus(dialog->winId());
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog);
        // The dialog is gone once answered: what had the focus is kept as text.
        QWidget* focused = QApplication::focusWidget();
        auto* button = qobject_cast<DialogButton*>(focused);
        firstFocus = button ? button->text() : focused ? QString::fromLatin1(focused->metaObject()->className()) : QString();
        auto* box = dialog->findChild<CheckBox*>(QStringLiteral("dontShowAgain"));
        QVERIFY(box && box->isVisible());
        const QImage unfocused = onScreen(box);
        // As Tab gives it: the ring is measured as the server shows it.
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        QTRY_VERIFY((ringPixels = pixelsChangedAtThreeToOne(unfocused, onScreen(box))) >= 2 * box->width());
        input->chord({keycodeEscape});
    });
    input->chord({keycodeControl, keycodeQ});
    QTRY_VERIFY(question.done);
    QCOMPARE(firstFocus, QStringLiteral("Save"));
    QVERIFY2(ringPixels >= 32, qPrintable(QString::number(ringPixels)));
    // Escape answered Cancel: the window stays.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isVisible());
}

void TestKeyboardX11::titleBarOnHoverWhileMaximised_data()
{
    maximiseThenRestore_data();
}

// Filling the screen, the window still shows its title bar when the pointer
// comes to the top, so that its restore button can be reached by mouse.
void TestKeyboardX11::titleBarOnHoverWhileMaximised()
{
    QFETCH(bool, fullScreen);
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture, fullScreen);
    QVERIFY(window);
    QWidget* header = window->getFrame()->headerWidget();
    const QRect screen = window->screen()->geometry();
    // The title bar's button.
    window->getFrame()->toggleMaximized();
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), screen.size(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(manager->serverPos(window->winId()), screen.topLeft(), 10000);

    input->moveTo(screen.center());
    QTRY_VERIFY_WITH_TIMEOUT(!header->isVisible(), 10000);
    // Along the top, away from the corners.
    for (const int x : {screen.center().x(), screen.left() + screen.width() / 4}) {
        input->moveTo(QPoint(x, screen.top() + 10));
        input->moveTo(QPoint(x + 1, screen.top() + 10));
        QTRY_VERIFY_WITH_TIMEOUT(header->isVisible(), 10000);
        input->moveTo(screen.center());
        QTRY_VERIFY_WITH_TIMEOUT(!header->isVisible(), 10000);
    }
    window->getFrame()->toggleMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(window->size() != screen.size(), 10000);
}

void TestKeyboardX11::hierarchyTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("fromPalette");
    QTest::newRow("Ctrl+J") << false;
    QTest::newRow("command palette") << true;
}

// Opened by its key or from the command palette, the hierarchy panel has the
// keyboard at once; closed again, the canvas has it back.
void TestKeyboardX11::hierarchyTakesTheKeyboard()
{
    QFETCH(bool, fromPalette);
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);
    QVERIFY(addNote(fixture, window, QStringLiteral("a note")));

    if (fromPalette) {
        CommandPalette* palette = window->getCommandPalette();
        QVERIFY(palette);
        palette->show(QStringLiteral("Hierarchy"));
        QTRY_VERIFY(palette->isActiveWindow());
        const QModelIndexList rows = palette->proxyModel()->match(palette->proxyModel()->index(0, 0), Qt::DisplayRole,
                                                                   QStringLiteral("Hierarchy"), 1, Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        palette->listView()->setCurrentIndex(rows.first());
        input->chord({keycodeReturn});
        QTRY_VERIFY(!palette->isVisible());
    } else {
        input->chord({keycodeControl, keycodeJ});
    }
    auto* panel = window->findChild<GraphicsItemTreeView*>();
    QTRY_VERIFY(panel && panel->isVisible());
    QTRY_VERIFY(window->isActiveWindow());
    QTRY_VERIFY2(panel->hasFocus(),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    input->chord({keycodeControl, keycodeJ});
    QTRY_VERIFY(!panel->isVisible());
    QTRY_VERIFY(window->getView()->hasFocus());
}

// In the settings window one Tab leaves a number field for the next control:
// its arrows, which never show a focus, are no stops of their own.
void TestKeyboardX11::numberFieldIsOneTabStop()
{
    MainWindowFixture fixture;
    MainWindow* window = startActive(fixture);
    QVERIFY(window);
    const QList<QAction*> open = ActionHandler::instance->getActions().value(QStringLiteral("Performance Settings"));
    QVERIFY(!open.isEmpty());
    open.first()->trigger();
    CustomizeSettings* page = window->getSettingsPages().value(QStringLiteral("Performance"));
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    QWidget* settingsWindow = page->window();
    input->focus(settingsWindow->winId());
    QTRY_VERIFY(settingsWindow->isActiveWindow());
    QList<SpinBox*> boxes;
    for (SpinBox* box : page->findChildren<SpinBox*>()) {
        if (box->isVisible() && box->isEnabled())
            boxes.append(box);
    }
    QVERIFY(!boxes.isEmpty());
    for (SpinBox* box : std::as_const(boxes)) {
        box->getField()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->getField()->hasFocus());
        input->chord({keycodeTab});
        QTRY_VERIFY(!box->getField()->hasFocus());
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next);
        QVERIFY2(!box->isAncestorOf(next), next->metaObject()->className());
    }
    settingsWindow->hide();
}

QTEST_MAIN(TestKeyboardX11)
#include "tst_keyboard_x11.moc"
