/*
 * Drives the export dialogs of the scene and image exporter as a user would and checks what they
 * propose, store, ask and write. An exporter call blocks in the dialog's own event loop, so each
 * test first queues its steps in a timer-driven helper, then makes the call. The helper finds the
 * active modal dialog and runs the next step on it, where small form structs give access to the
 * input fields. Afterwards the test compares what the steps captured with the fixture's settings
 * store, its recorded file dialog calls and the files in a temporary folder.
 */
#include "testutil_exporter.h"

#include "app/scene/graphicsgroupitem.h"
#include "framework/core/setting.h"
#include "framework/customize/customizesettings.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/spinbox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>

namespace {

// Plays the user of the modal dialogs: each time a question dialog other
// than the one acted on last becomes the active modal window, the next step
// runs on it. Steps press buttons, read and fill in the form.
class DialogDriver
{
public:
    using Step = std::function<void(ConfirmDialog*)>;

    // Must be constructed before the export call, since that call does not return until the
    // dialogs are closed. Give one step for each dialog appearance expected, in order; a form that
    // comes back after a question counts as a new appearance.
    explicit DialogDriver(std::deque<Step> steps)
        : steps(std::move(steps))
    {
        // The lambda uses this without a context object, which holds because the timer is a
        // member: it is destroyed with the driver and takes the connection along.
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start(10);
    }

    // Counts only dialogs that were given a step. One that appears when the steps have run out is
    // rejected without being counted or added to titles.
    int shown = 0;
    QStringList titles;

private:
    void poll()
    {
        // The cast gives null both when no modal window is open and when the active one is of
        // another class, so such windows are left alone.
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // With no steps left and a step still running on this same dialog, neither rejection
        // applies: the step may be spinning the event loop, as QTRY_VERIFY does, and closing the
        // dialog under it would spoil its checks.
        if (steps.empty() || (dialog == handled.data() && running == 0)) {
            // A dialog no step expects, or one a failed step left open: close
            // it, so that the test ends instead of waiting for a user.
            if (dialog != handled.data() || running == 0)
                dialog->reject();
            return;
        }
        // Reached for the same dialog only while a step is running, so the next step stays queued
        // until a different dialog is active.
        if (dialog == handled.data())
            return;
        // Replacing the handled dialog is what lets a form act again later. For form, question,
        // form, the question overwrites the form here, so the form differs from the last handled
        // dialog when it returns and receives the third step.
        handled = dialog;
        ++shown;
        titles.append(dialog->getFrame().getHeaderText().sourceText());
        // A step may open a further dialog, whose event loop runs inside it;
        // this timer does not fire again before its own slot returns.
        ++running;
        // The step runs from the event loop after this slot has returned, so the timer can fire
        // again and serve a dialog the step opens. The dialog is the context object, so the call
        // is dropped if the dialog is destroyed first. The step is moved into the lambda before
        // its emptied place is popped.
        QTimer::singleShot(0, dialog, [this, dialog, step = std::move(steps.front())] {
            step(dialog);
            --running;
        });
        steps.pop_front();
    }

    std::deque<Step> steps;
    // A counter and not a flag, because steps nest: pressing Export in one step can open a
    // question whose step runs before the first has returned.
    int running = 0;
    QTimer timer;
    // A QPointer turns null when its dialog is destroyed, so a later dialog allocated at the same
    // address is not mistaken for one already handled.
    QPointer<ConfirmDialog> handled;
};

// Looks the button up by its English label. The click is synchronous: if it opens another modal
// dialog, this call returns only after that one has closed.
void press(ConfirmDialog* dialog, const char* button)
{
    dialog->getButton(QString::fromUtf8(button))->click();
}

DialogDriver::Step pressing(const char* button)
{
    // Captures the bare pointer, so the label must outlive the step; the callers pass string
    // literals.
    return [button](ConfirmDialog* dialog) { press(dialog, button); };
}

// The scene dialog's form.
struct SceneForm
{
    // Valid only for a dialog whose content is the settings page. The question dialog holds a
    // QLabel instead, for which the cast would give null.
    explicit SceneForm(ConfirmDialog* dialog)
    {
        auto* page = qobject_cast<CustomizeSettings*>(dialog->getContent());
        path = page->findChild<LineEdit*>();
        browse = page->findChild<IconButton*>(QStringLiteral("browse"));
        const QList<SpinBox*> boxes = page->findChildren<SpinBox*>();
        // The two boxes are told apart only by their order among the page's children, so another
        // SpinBox placed before them would shift both.
        width = boxes.at(0);
        height = boxes.at(1);
    }

    LineEdit* path = nullptr;
    IconButton* browse = nullptr;
    SpinBox* width = nullptr;
    SpinBox* height = nullptr;
};

// The image dialog's form.
struct ImagesForm
{
    // As in the scene form, the fields are found by position: folder before name template, format
    // before presets. Reordering the page's widgets means changing these indexes.
    explicit ImagesForm(ConfirmDialog* dialog)
    {
        auto* page = qobject_cast<CustomizeSettings*>(dialog->getContent());
        const QList<LineEdit*> edits = page->findChildren<LineEdit*>();
        path = edits.at(0);
        name = edits.at(1);
        const QList<ComboBox*> combos = page->findChildren<ComboBox*>();
        format = combos.at(0);
        presets = combos.at(1);
        cropping = page->findChild<CheckBox*>();
        preview = page->findChild<QLabel*>(QStringLiteral("exportPreview"));
    }

    LineEdit* path = nullptr;
    LineEdit* name = nullptr;
    ComboBox* format = nullptr;
    ComboBox* presets = nullptr;
    CheckBox* cropping = nullptr;
    QLabel* preview = nullptr;
};

// The folder expected when no usable path is stored: the desktop if it exists as a directory,
// otherwise the home folder.
QString desktop()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

const TrString exportTitle(QStringLiteral("MainWindow"), QStringLiteral("Export scene"));

// Creates a one-byte file that occupies a name but is not a readable image. A failed QVERIFY here
// marks the test as failed but leaves only this helper, so the caller carries on.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}


} // namespace

// Each test builds its own ExporterFixture, so stored paths, scene items and recorded calls do not
// carry over. A slot with the suffix _data supplies the rows for the test of the same name, which
// then runs once per row.
class TestExportDialogs : public QObject
{
    Q_OBJECT

private slots:
    void firstProposal();
    void saveLocationShowsItsFileName();
    void proposalsFollowTheScene();
    void relativeStoredPathFallsBackToTheDesktop();
    void missingDesktopProposesHome_data();
    void missingDesktopProposesHome();
    void trailingDotBecomesPng();
    void replaceQuestion();
    void sizeKeepsTheAspectRatio_data();
    void sizeKeepsTheAspectRatio();
    void clearedSceneOpensNothing();
    void missingFolderAsks_data();
    void missingFolderAsks();

    void formatAndCropping();
    void previewAndPresets();
    void previewIsTheFirstWrittenName_data();
    void previewIsTheFirstWrittenName();
    void selectedGroupExportsItsImages();
    void imageDialogStaysClosed();
    void missingImageFolderAsks();
};

void TestExportDialogs::firstProposal()
{
    ExporterFixture f;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    QString proposal;
    // The step copies the text out because the form's widgets may be gone once the export call
    // returns. A failed check inside a step leaves only the lambda; the driver then finds the
    // dialog idle and rejects it, and the call can end.
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        proposal = SceneForm(dialog).path->text();
        press(dialog, "Cancel");
    }});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Untitled"), exportTitle);
    QCOMPARE(driver.shown, 1);
    QCOMPARE(driver.titles, QStringList{"Export scene"});
    QCOMPARE(proposal, desktop() + QStringLiteral("/Untitled.png"));
    // The proposal is stored even though the dialog was cancelled.
    QCOMPARE(f.settingsStore.get(QStringLiteral("ExportScene/ExportPath")).toString(), proposal);
    QVERIFY(f.ended.isEmpty());
}

// The field is wide enough to show where the export goes: the file name
// whole and a part of the folders, without the focus.
void TestExportDialogs::saveLocationShowsItsFileName()
{
    ExporterFixture f;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("boards/references and sketches/2024/autumn"));
    QVERIFY(QDir().mkpath(folder));
    f.settingsStore.set(QStringLiteral("ExportScene/ExportPath"), folder + QStringLiteral("/Untitled.png"));
    QString shown;
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        LineEdit* path = SceneForm(dialog).path;
        // Focus is moved off the path field because the test is about its text in the unfocused
        // state. The wait below lets events run until the field is visible and has lost the focus.
        dialog->setFocus();
        QTRY_VERIFY(path->isVisible() && !path->hasFocus());
        shown = path->displayedText();
        press(dialog, "Cancel");
    }});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Untitled"), exportTitle);
    QCOMPARE(driver.shown, 1);
    QVERIFY2(shown.endsWith(QStringLiteral("/Untitled.png")), qPrintable(shown));
    // More of the folders than their first characters.
    QVERIFY2(shown.startsWith(dir.path().left(12)), qPrintable(shown));
}

void TestExportDialogs::proposalsFollowTheScene()
{
    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    f.settingsStore.set(QStringLiteral("ExportScene/ExportPath"), dir.filePath("Scene.png"));
    touch(dir.filePath("Scene.png"));

    // Each call opens the dialog once with its own driver and cancels. Cancelling still stores the
    // proposal, so every call starts from the path the previous one proposed.
    const auto propose = [&f](const QString& sceneName) {
        QString proposal;
        DialogDriver driver({[&proposal](ConfirmDialog* dialog) {
            proposal = SceneForm(dialog).path->text();
            press(dialog, "Cancel");
        }});
        f.exporter->exportSceneWithDialog({}, sceneName, exportTitle);
        return proposal;
    };
    // Scene.png is the stored path and exists, so the first free number is 1. On the next call the
    // stored Scene(1).png is reduced to Scene; with Scene.png and Scene(1).png both taken, the
    // result is Scene(2).png and not Scene(1)(1).png.
    QCOMPARE(propose(QStringLiteral("Scene")), dir.filePath("Scene(1).png"));
    touch(dir.filePath("Scene(1).png"));
    // The same scene again: the number is stripped before the next free one
    // is searched.
    QCOMPARE(propose(QStringLiteral("Scene")), dir.filePath("Scene(2).png"));
    // Nothing was created at Scene(2).png, so repeating the call must not advance the number.
    QCOMPARE(propose(QStringLiteral("Scene")), dir.filePath("Scene(2).png"));
    // Another scene starts from its own name in the same folder.
    QCOMPARE(propose(QStringLiteral("Board")), dir.filePath("Board.png"));
}

void TestExportDialogs::relativeStoredPathFallsBackToTheDesktop()
{
    ExporterFixture f;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    f.settingsStore.set(QStringLiteral("ExportScene/ExportPath"), QStringLiteral("elsewhere/out.jpg"));
    QString proposal;
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        proposal = SceneForm(dialog).path->text();
        press(dialog, "Cancel");
    }});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
    // Neither part of the relative path survives: the folder is replaced by the desktop and the
    // jpg suffix by png.
    QCOMPARE(proposal, desktop() + QStringLiteral("/Board.png"));
}

void TestExportDialogs::missingDesktopProposesHome_data()
{
    QTest::addColumn<bool>("withDesktop");
    QTest::newRow("desktop folder") << true;
    QTest::newRow("no desktop folder") << false;
}

void TestExportDialogs::missingDesktopProposesHome()
{
    QFETCH(bool, withDesktop);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // Has to happen before the exporter looks up the desktop, which lies below the home folder.
    // The temporary home contains a Desktop folder only in the first row.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Restores HOME even when a failed check returns early. Locals are destroyed in reverse order,
    // so the fixture goes first, then HOME is restored, and the temporary folder is deleted last.
    const auto restore = qScopeGuard([&oldHome] { qputenv("HOME", oldHome); });
    if (withDesktop)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));

    ExporterFixture f;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    QString proposal;
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        proposal = SceneForm(dialog).path->text();
        press(dialog, "Cancel");
    }});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
    const QString folder = withDesktop ? home.filePath(QStringLiteral("Desktop")) : home.path();
    QCOMPARE(proposal, folder + QStringLiteral("/Board.png"));
}

void TestExportDialogs::trailingDotBecomesPng()
{
    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        // Both dots have to go: the file is out.png, not out..png, and the corrected path is also
        // the one stored.
        SceneForm(dialog).path->setText(dir.filePath("out.."));
        press(dialog, "Export");
    }});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
    QCOMPARE(driver.shown, 1);
    // The scene exports in these tests wait for two jobs, the image exports for one.
    QVERIFY(f.waitForJobs(2));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.png"});
    QCOMPARE(f.settingsStore.get(QStringLiteral("ExportScene/ExportPath")).toString(), dir.filePath("out.png"));
    QImage written(dir.filePath("out.png"));
    // An empty item list exports the whole scene, here one item of 50 by 40, and the untouched
    // size fields keep that size.
    QCOMPARE(written.size(), QSize(50, 40));
}

void TestExportDialogs::replaceQuestion()
{
    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    const QString target = dir.filePath("taken.png");
    touch(target);
    // The path the fixture's file dialog returns, so browsing picks the very file that already
    // exists.
    f.platform->answer = target;

    {
        // This scope destroys the first driver before the second is created. Two live drivers
        // would both poll and act on the same dialogs.
        QString question;
        DialogDriver driver({
            // A path typed by hand is asked about.
            [&](ConfirmDialog* dialog) {
                SceneForm(dialog).path->setText(target);
                press(dialog, "Export");
            },
            [&](ConfirmDialog* dialog) {
                question = qobject_cast<QLabel*>(dialog->getContent())->text();
                press(dialog, "Cancel");
            },
            // The form stays open; a path chosen in the file dialog is not asked
            // about again.
            [&](ConfirmDialog* dialog) {
                SceneForm form(dialog);
                QCOMPARE(form.path->text(), target);
                form.browse->click();
                press(dialog, "Export");
            },
        });
        f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
        QCOMPARE(driver.titles, (QStringList{"Export scene", "Export warning", "Export scene"}));
        QVERIFY(question.contains(QLatin1String("taken.png already exists.<br>Do you want to replace it?")));
        // The single call comes from the browse button: exporting a typed path in an existing
        // folder asks about replacing but opens no file dialog.
        QCOMPARE(f.platform->calls.size(), 1);
        QCOMPARE(f.platform->calls.at(0).acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(f.platform->calls.at(0).defaultName, QStringLiteral("taken"));
        QCOMPARE(f.platform->calls.at(0).title, QStringLiteral("Export scene"));
        QVERIFY(f.waitForJobs(2));
        // The placeholder byte does not load as an image, so a size of 50 by 40 proves that the
        // file was really replaced.
        QCOMPARE(QImage(target).size(), QSize(50, 40));
    }

    // A chosen path edited afterwards is asked about again.
    DialogDriver again({
        [&](ConfirmDialog* dialog) {
            SceneForm form(dialog);
            form.browse->click();
            // The text ends up equal to the chosen path, yet the detour through other.png must
            // bring the question back: any edit cancels the choice, not just a different final
            // text.
            form.path->setText(dir.filePath("other.png"));
            form.path->setText(target);
            press(dialog, "Export");
        },
        pressing("Cancel"),
        pressing("Cancel"),
    });
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
    QCOMPARE(again.titles, (QStringList{"Export scene", "Export warning", "Export scene"}));
}

void TestExportDialogs::sizeKeepsTheAspectRatio_data()
{
    QTest::addColumn<QSizeF>("bounds");
    QTest::addColumn<QSize>("initial");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<int>("newWidth");
    QTest::addColumn<int>("coupledHeight");
    QTest::addColumn<int>("newHeight");
    QTest::addColumn<int>("coupledWidth");

    // The longer side is capped at 20000, so 40000 by 10000 is halved to 20000 by 5000. At that 4
    // to 1 ratio, width 10000 gives height 2500 and height 1000 gives width 4000.
    QTest::newRow("too large") << QSizeF(40000, 10000) << QSize(20000, 5000) << QSize(10, 10) << 10000 << 2500
                               << 1000 << 4000;
    // The coupled values follow the rounded-up size, not the raw bounds: 50 * 51 / 100 = 25.5
    // becomes 26, and 20 * 100 / 51 = 39.2 becomes 39. The raw ratio would give 25.2 and 39.6,
    // which round to 25 and 40.
    QTest::newRow("fraction rounds up") << QSizeF(99.5, 50.2) << QSize(100, 51) << QSize(10, 10) << 50 << 26 << 20
                                        << 39;
    // The height keeps its own length as its minimum: a minimum above the
    // maximum would allow only a stretched picture.
    QTest::newRow("four pixels high") << QSizeF(100, 4) << QSize(100, 4) << QSize(10, 4) << 100 << 4 << 4 << 100;
}

void TestExportDialogs::sizeKeepsTheAspectRatio()
{
    QFETCH(QSizeF, bounds);
    QFETCH(QSize, initial);
    QFETCH(QSize, minimum);
    QFETCH(int, newWidth);
    QFETCH(int, coupledHeight);
    QFETCH(int, newHeight);
    QFETCH(int, coupledWidth);

    ExporterFixture f;
    auto* item = new ColourItem(QRectF(QPointF(0, 0), bounds), Qt::red);
    f.scene.addItem(item, false);
    // An unselected item far away that would enlarge the bounds if it were counted: in the second
    // row they would grow from 99.5 by 50.2 to 599.5 by 550.2.
    f.scene.addItem(new ColourItem(QRectF(-500, -500, 10, 10), Qt::blue), false);
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        SceneForm form(dialog);
        QCOMPARE(QSize(int(form.width->value()), int(form.height->value())), initial);
        QCOMPARE(QSize(int(form.width->maximum()), int(form.height->maximum())), initial);
        QCOMPARE(QSize(int(form.width->minimum()), int(form.height->minimum())), minimum);
        // Width is set first and height second, so the coupling is checked in both directions; the
        // second change starts from the size the first one left.
        form.width->setValue(newWidth);
        QCOMPARE(form.height->value(), double(coupledHeight));
        form.height->setValue(newHeight);
        QCOMPARE(form.width->value(), double(coupledWidth));
        press(dialog, "Cancel");
    }});
    // The selected item alone sets the size.
    f.exporter->exportSceneWithDialog({item}, QStringLiteral("Board"), exportTitle);
    QCOMPARE(driver.shown, 1);
}

void TestExportDialogs::clearedSceneOpensNothing()
{
    ExporterFixture f;
    QVERIFY(f.scene.isCleared());
    // The step is there to be left over. Had a dialog appeared, it would have been counted in
    // shown, whereas with no steps it would be closed uncounted.
    DialogDriver driver({pressing("Cancel")});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
    QCOMPARE(driver.shown, 0);
}

void TestExportDialogs::missingFolderAsks_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("a chosen file is written") << true;
    QTest::newRow("a cancelled browse exports nothing") << false;
}

void TestExportDialogs::missingFolderAsks()
{
    QFETCH(bool, choose);

    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 40), Qt::red), false);
    const QString missing = dir.filePath("gone/out.png");
    // Otherwise the answer keeps its initial value, which stands for a cancelled file dialog.
    if (choose)
        f.platform->answer = dir.filePath("chosen.png");
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        SceneForm(dialog).path->setText(missing);
        press(dialog, "Export");
    }});
    f.exporter->exportSceneWithDialog({}, QStringLiteral("Board"), exportTitle);
    QCOMPARE(f.platform->calls.size(), 1);
    // The form's browse button was not pressed: Export itself opens the file dialog, starting at
    // the path whose folder is missing.
    QCOMPARE(f.platform->calls.at(0).initialPath, missing);
    if (choose) {
        QVERIFY(f.waitForJobs(2));
        QVERIFY(QFileInfo::exists(dir.filePath("chosen.png")));
        QCOMPARE(f.settingsStore.get(QStringLiteral("ExportScene/ExportPath")).toString(), dir.filePath("chosen.png"));
    } else {
        // Lets pending events be delivered first, so that an already queued end of a job would
        // show up in the list.
        QCoreApplication::processEvents();
        QVERIFY(f.ended.isEmpty());
        // Directories are listed as well, so this also proves that the missing folder was not
        // created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    }
}

void TestExportDialogs::formatAndCropping()
{
    ExporterFixture f;
    f.scene.addItem(f.imageItem(QStringLiteral("a"), QSize(8, 8), Qt::red), false);
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        ImagesForm form(dialog);
        // The default format is the original one, which cannot crop.
        QCOMPARE(form.format->currentText(), QStringLiteral("Original"));
        QVERIFY(!form.cropping->isEnabled());
        QVERIFY(!form.cropping->isChecked());
        QVERIFY(!form.cropping->toolTip().isEmpty());
        // The box is unchecked only because the format cannot crop. That must not be stored as the
        // user's choice, so the setting is still unset.
        QCOMPARE(f.settingsStore.get(QStringLiteral("ExportImages/ExportCropping")), QVariant());

        // With png, cropping becomes available, and because no choice is stored the box is checked
        // by default.
        form.format->setCurrentIndex(1);
        QCOMPARE(f.settingsStore.get(QStringLiteral("ExportImages/Format")).toString(), QStringLiteral("png"));
        QVERIFY(form.cropping->isEnabled());
        QVERIFY(form.cropping->isChecked());
        QVERIFY(form.cropping->toolTip().isEmpty());

        // The user's own choice has to outlast the detour through the original format: after the
        // click the setting is false, and switching to bmp must not fall back to the checked
        // default.
        form.cropping->click();
        form.format->setCurrentIndex(0);
        form.format->setCurrentIndex(3);
        QVERIFY(!form.cropping->isChecked());
        QCOMPARE(f.settingsStore.get(QStringLiteral("ExportImages/ExportCropping")).toString(), QStringLiteral("false"));
        press(dialog, "Cancel");
    }});
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    QCOMPARE(driver.titles, QStringList{"Export images"});
}

void TestExportDialogs::previewAndPresets()
{
    ExporterFixture f;
    f.scene.addItem(f.imageItem(QStringLiteral("a"), QSize(8, 8), Qt::red), false);
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        ImagesForm form(dialog);
        QCOMPARE(form.preview->text(), QStringLiteral("a.png"));
        // Emitting activated stands for the user picking a preset; Qt's combo box does not send
        // that signal when code calls setCurrentIndex.
        emit form.presets->activated(1);
        QCOMPARE(form.name->text(), QStringLiteral("%2 - %0"));
        form.format->setCurrentIndex(2);
        QCOMPARE(form.preview->text(), QStringLiteral("1 - a.jpg"));
        emit form.presets->activated(2);
        QCOMPARE(form.preview->text(), QStringLiteral("1 - Board.jpg"));
        // An empty template falls back to the image's own name.
        form.name->clear();
        QCOMPARE(form.preview->text(), QStringLiteral("a.jpg"));
        // No link back: editing the text leaves the preset box alone.
        form.name->setText(QStringLiteral("[%0]"));
        QCOMPARE(form.preview->text(), QStringLiteral("[a].jpg"));
        // Plain text keeps the label from interpreting markup characters in an image name.
        QCOMPARE(form.preview->textFormat(), Qt::PlainText);
        press(dialog, "Cancel");
    }});
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    QCOMPARE(driver.shown, 1);
    // The template is stored as it is edited, so it remains after Cancel.
    QCOMPARE(f.settingsStore.get(QStringLiteral("ExportImages/NameOverride")).toString(), QStringLiteral("[%0]"));
}

void TestExportDialogs::previewIsTheFirstWrittenName_data()
{
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<int>("formatIndex");
    QTest::addColumn<int>("imageCount");
    QTest::addColumn<QString>("expected");
    // Formats: 0 Original, 1 png, 2 jpg, 3 bmp. The images are JPEGs.
    QTest::newRow("numbered, one image") << "%2 - %0" << 2 << 1 << "1 - a.jpg";
    // The number is padded to the width of the image count: ten images give 01, while a single
    // image in the row above gives 1.
    QTest::newRow("numbered, ten images") << "%2 - %0" << 1 << 10 << "01 - a.png";
    QTest::newRow("original format keeps the image's own") << "%0" << 0 << 1 << "a.jpg";
    QTest::newRow("scene name") << "%1 - %3" << 3 << 2 << "1 - Board.bmp";
}

void TestExportDialogs::previewIsTheFirstWrittenName()
{
    QFETCH(QString, nameTemplate);
    QFETCH(int, formatIndex);
    QFETCH(int, imageCount);
    QFETCH(QString, expected);
    ExporterFixture f;
    QTemporaryDir dir;
    for (int i = 0; i < imageCount; ++i) {
        auto* item = new GraphicsImageItem(i == 0 ? QStringLiteral("a") : QStringLiteral("b%1").arg(i));
        item->setId(nextItemId());
        // Each image gets its own hue, so their contents differ. Hues must stay below 360, which
        // limits a row to twelve images.
        item->setImage(f.caches.cacheEncoded(QSize(8, 8), QColor::fromHsv(i * 30, 200, 200), "jpg"));
        f.scene.addItem(item, false);
    }
    QString previewed;
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        ImagesForm form(dialog);
        // The folder is set along with the template and format because the test goes on to compare
        // the preview with a file really written there.
        form.path->setText(dir.path());
        form.format->setCurrentIndex(formatIndex);
        form.name->setText(nameTemplate);
        previewed = form.preview->text();
        press(dialog, "Export");
    }});
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    // Even the row with ten images waits for one job: an image export is a single job whatever the
    // number of images.
    QVERIFY(f.waitForJobs(1));
    QCOMPARE(previewed, expected);
    QVERIFY2(QFileInfo::exists(dir.filePath(expected)),
             qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QLatin1Char(' '))));
}

void TestExportDialogs::selectedGroupExportsItsImages()
{
    ExporterFixture f;
    QTemporaryDir dir;
    GraphicsImageItem* first = f.imageItem(QStringLiteral("first"), QSize(8, 8), Qt::red);
    GraphicsImageItem* second = f.imageItem(QStringLiteral("second"), QSize(8, 8), Qt::blue);
    auto* group = new GraphicsGroupItem();
    group->setId(nextItemId());
    // The group becomes the parent and owner of both images, so adding it to the scene brings them
    // in too.
    first->setParentItem(group);
    second->setParentItem(group);
    f.scene.addItem(group, false);
    DialogDriver driver({[&](ConfirmDialog* dialog) {
        ImagesForm form(dialog);
        form.path->setText(dir.path());
        form.format->setCurrentIndex(1);
        press(dialog, "Export");
    }});
    // As the window hands a selected group: with its content.
    f.exporter->exportImagesWithDialog({group, first, second}, QStringLiteral("Board"));
    QVERIFY(f.waitForJobs(1));
    // The images are reachable both through the group and directly, yet each must be written
    // exactly once, and the group itself yields no file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"first.png", "second.png"}));
}

void TestExportDialogs::imageDialogStaysClosed()
{
    ExporterFixture f;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 5, 5), Qt::red), false);
    DialogDriver driver({pressing("Cancel")});
    // No image among the items.
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    QCOMPARE(driver.shown, 0);
    // A load running.
    f.scene.addItem(f.imageItem(QStringLiteral("a"), QSize(8, 8), Qt::red), false);
    // The scene now holds an image, so the running load is the only thing that can keep the dialog
    // closed.
    f.loading = true;
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    QCOMPARE(driver.shown, 0);
}

void TestExportDialogs::missingImageFolderAsks()
{
    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(f.imageItem(QStringLiteral("a"), QSize(8, 8), Qt::red), false);
    f.settingsStore.set(QStringLiteral("ExportImages/ExportPath"), dir.filePath("gone"));
    // One step for each of the two export calls. A dialog never receives two steps in a row: if
    // the first form is still open after its step, the driver rejects it and keeps the second step
    // for the next call.
    DialogDriver driver({pressing("Export"), pressing("Export")});
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    // No answer is set yet, so the folder dialog opened by Export counts as cancelled and nothing
    // may be exported.
    QCOMPARE(f.platform->calls.size(), 1);
    QCOMPARE(f.platform->calls.at(0).mode, QFileDialog::Directory);
    QCOMPARE(f.platform->calls.at(0).initialPath, dir.filePath("gone"));
    QCoreApplication::processEvents();
    QVERIFY(f.ended.isEmpty());

    // The stored folder is still missing, but now the folder dialog returns an existing one, which
    // is both written to and stored.
    f.platform->answer = dir.path();
    f.exporter->exportImagesWithDialog(f.scene.items(), QStringLiteral("Board"));
    QVERIFY(f.waitForJobs(1));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.png"});
    QCOMPARE(f.settingsStore.get(QStringLiteral("ExportImages/ExportPath")).toString(), dir.path());
}

// Supplies a main function that creates the QApplication the dialogs need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestExportDialogs)
#include "tst_exportdialogs.moc"
