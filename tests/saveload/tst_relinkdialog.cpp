// The dialog that lists missing linked images by folder: its rows, its row
// states and tooltips, its requests and how it ends.

#include "app/saveload/relinkdialog.h"
#include "app/saveload/relinktabledelegate.h"
#include "testutil_saveload.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/treeview.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

#include <memory>

using MissingImage = RelinkDialog::MissingImage;

namespace {

// Filled in with the list handed to Error: the one argument takes the place of %0, so a path
// /x/y.png reads "Test reason /x/y.png".
const Error::Code relinktesterr =
    Error::_registerErrorMessage("relinktesterr", TrString(QString(), QStringLiteral("Test reason %0")));

// What a tool tip reads as, whether its text is plain or marked up.
QString shownText(const QString& toolTip)
{
    // An empty tool tip comes back as an empty string, which the rows that show nothing rely on.
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText();
}

// The path serves twice, as the image's path and as the argument of its reason, so a test can
// predict the reason's text from the path alone. The default type is the one the dialog shows as
// not found on disk.
MissingImage missing(const QString& path, QList<qint64> ids, Error::Type type = Error::InvalidCache)
{
    return MissingImage{Error(type, relinktesterr, {path}), path, std::move(ids)};
}

// Ids count up from 1 in the order given, before the dialog sorts anything, so no two images share
// an id.
QList<MissingImage> missingPaths(const QStringList& paths)
{
    QList<MissingImage> images;
    qint64 id = 1;
    for (const QString& path : paths)
        images.append(missing(path, {id++}));
    return images;
}

// Each row as "G text depth" for a folder and "I text depth" for an image.
QStringList rowsOf(const RelinkDialog& dialog)
{
    // The model is flat: folders and images alike are top-level rows, and the nesting exists only
    // as the number under DepthRole. That is why rowCount() without a parent reaches all of them.
    QStringList rows;
    const QStandardItemModel* model = dialog.getModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex path = model->index(row, RelinkDialog::PathColumn);
        // A folder is told from an image by its state cell, which holds GroupRow where an image
        // holds its error type. The displayed text takes no part in it.
        const bool group = model->index(row, RelinkDialog::StateColumn).data(RelinkTableDelegate::StateRole).toInt()
                           == RelinkTableDelegate::GroupRow;
        // All three values go into one arg() call, which fills the places in a single pass, so a
        // percent sign in a path would not be taken for a place. A row without a depth would end
        // in a blank and fail the comparison.
        rows.append(QStringLiteral("%1 %2 %3")
                        .arg(group ? QStringLiteral("G") : QStringLiteral("I"), path.data().toString(),
                             path.data(RelinkTableDelegate::DepthRole).toString()));
    }
    return rows;
}

} // namespace

// Settings and actions are built once for the whole run, while the dialog is made anew by each
// test that needs one and dropped in cleanup(). The functions ending in _data supply the rows for
// the test of the same name.
class TestRelinkDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every test function and after every data row, also when a check
    // failed and left the test early.
    void cleanup();

    void grouping_data();
    void grouping();
    void rowsCarryTheirPathsAndButtons();
    void textsShowWhole_data();
    void textsShowWhole();
    void rowStates_data();
    void rowStates();
    void loadingAndNewStates();
    void unknownIdsAreIgnored();
    void buttonsRequest();
    void styleReachesTheDelegate();
    void done_data();
    void done();
    void keys_data();
    void keys();
    void openingHeight_data();
    void openingHeight();
    void everyRowShows();
    void folderPaths_data();
    void folderPaths();
    void foldersAsWritten();

private:
    // Members are destroyed in reverse order, so the directory holding the settings file, being
    // first, goes last, after the store and the handler that work on it.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    // Declared before the dialog so that it outlives it. A parent widget deletes its children, and
    // the dialog made in keys() belongs to a unique_ptr as well, so the dialog has to go first or
    // it would be deleted twice.
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<RelinkDialog> dialog;
};

// A failed check in here makes Qt Test skip all the test functions, so none of them runs against
// half an environment.
void TestRelinkDialog::initTestCase()
{
    // Registers the icons explicitly, which resources in a static library need before they can be
    // found. The check on failed.svg then stops the run if they are not there, rather than letting
    // the icon tests fail one by one.
    Q_INIT_RESOURCE(mirabo_resources);
    QVERIFY(QFile::exists(QStringLiteral(":/icons/failed.svg")));
    dir = std::make_unique<QTemporaryDir>();
    // The store writes to a file in the temporary directory, so a run neither depends on the
    // user's own settings nor changes them.
    settingsStore = std::make_unique<SettingsStore>(nullptr, dir->filePath(QStringLiteral("settings.ini")));
    settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
    // The instance pointers are plain pointers to objects this class owns. They are set before the
    // first dialog is made, and the objects stay alive until the test object itself goes.
    SettingsHandler::instance = settings.get();
    actions = std::make_unique<ActionHandler>(nullptr);
    ActionHandler::instance = actions.get();
}

void TestRelinkDialog::cleanup()
{
    // The dialog goes before its owner, for the reason given at the members.
    dialog.reset();
    owner.reset();
    // The style sheet belongs to the application, not to a dialog. Clearing it here rather than at
    // the end of styleReachesTheDelegate() keeps its values out of later tests even when that test
    // stops halfway.
    qApp->setStyleSheet(QString());
}

// The expected rows use the format of rowsOf(). A folder's text is relative to the folder row
// above it, so b/ below /a/ stands for /a/b/.
void TestRelinkDialog::grouping_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("two folders under one")
        << QStringList{"/a/c/z.png", "/a/b/y.png", "/a/b/x.png"}
        << QStringList{"G /a/ 0", "G b/ 1", "I x.png 2", "I y.png 2", "G c/ 1", "I z.png 2"};
    // Users, me and pics hold nothing but the next folder, so they merge into one row. Depth
    // counts rows and not path parts, which puts the image at 1 and not at 3.
    QTest::newRow("a chain of single folders is one row")
        << QStringList{"/Users/me/pics/x.png"} << QStringList{"G /Users/me/pics/ 0", "I x.png 1"};
    QTest::newRow("a bare name comes after the folders")
        << QStringList{"x.png", "/a/y.png"} << QStringList{"G /a/ 0", "I y.png 1", "I x.png 0"};
    // /a/ has an image of its own, so the chain cannot run through it. It starts again below,
    // where b holds only c and the two become b/c/ at depth 1. The image of /a/ follows the
    // sub-folder.
    QTest::newRow("a chain inside a folder with an image")
        << QStringList{"/a/d.png", "/a/b/c/x.png"} << QStringList{"G /a/ 0", "G b/c/ 1", "I x.png 2", "I d.png 1"};
    // The root gets no folder row. The image shows its whole path, so its slash still tells it
    // from a bare x.png.
    QTest::newRow("an image at the root") << QStringList{"/x.png"} << QStringList{"I /x.png 0"};
    // A collapsed chain moves behind its siblings; the texts are the paths'
    // own, as written.
    QTest::newRow("empty parts are dropped, relative paths kept")
        << QStringList{"/a//b/x.png", "rel/y.png"}
        << QStringList{"G rel/ 0", "I y.png 1", "G /a//b/ 0", "I x.png 1"};
    // Order goes by character code: B is 66, a is 97 and b is 98. Folders that differ in case
    // alone stay two rows and may stand apart, as /B/ and /b/ do here with /a/ between them.
    QTest::newRow("upper case sorts first")
        << QStringList{"/b/x.png", "/B/y.png", "/a/z.png"}
        << QStringList{"G /B/ 0", "I y.png 1", "G /a/ 0", "I z.png 1", "G /b/ 0", "I x.png 1"};
}

void TestRelinkDialog::grouping()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, rows);
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // Unlike QDialog's exec(), this one returns while the dialog is still open, so the checks
    // below run against a visible dialog and no event loop has to be left first.
    dialog->exec(missingPaths(paths));
    QCOMPARE(rowsOf(*dialog), rows);
    QVERIFY(dialog->isVisible());

    // The list handed back is the one given, sorted.
    QStringList sorted = paths;
    // QString compares by character code too, so the expectation follows the same order as the
    // rows.
    std::sort(sorted.begin(), sorted.end());
    QStringList passed;
    for (const MissingImage& image : dialog->getPassedImages())
        passed.append(image.path);
    QCOMPARE(passed, sorted);
}

// The paths decide how wide the list wants to be, the pixel size how long the lines of text get.
// Together they set how often the explanation has to wrap.
void TestRelinkDialog::textsShowWhole_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("one short path: the narrowest dialog") << QStringList{"/a.png"} << 13;
    QTest::newRow("a folder of photos")
        << QStringList{"/usr/share/backgrounds/city.png", "/usr/share/backgrounds/rhythm.jpg"} << 13;
    // A font as large as some desktops choose: the lines are longer than
    // the dialog is wide.
    QTest::newRow("a larger font") << QStringList{"/a.png"} << 18;
}

// The explanation above the list shows whole at the width the dialog opens
// at: its lines wrap rather than run past the dialog's edge.
void TestRelinkDialog::textsShowWhole()
{
    QFETCH(QStringList, paths);
    QFETCH(int, pixelSize);
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // The font is set before exec(), so that the size the dialog opens at is worked out with it.
    QFont font = dialog->font();
    font.setPixelSize(pixelSize);
    dialog->setFont(font);
    dialog->exec(missingPaths(paths));
    // Label geometry can be relied on only once the window has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    int checked = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Hidden labels have no useful geometry, and text without a blank offers no place to wrap
        // between words. What is left are the sentences, counted so that the test cannot pass by
        // finding none.
        if (!label->isVisible() || !label->text().contains(QLatin1Char(' ')))
            continue;
        ++checked;
        const QRect room = label->contentsRect();
        // The room is made 10000 pixels taller, so that width alone limits the text and the result
        // tells the height it really needs. A label that does not wrap is measured on one line and
        // fails by its width if that is too long.
        const QRect needed = label->fontMetrics().boundingRect(room.adjusted(0, 0, 0, 10000),
                                                                label->wordWrap() ? Qt::TextWordWrap : 0,
                                                                label->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("\"%1\" needs %2x%3 in %4x%5")
                                .arg(label->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
        // Inside the dialog too.
        QVERIFY(dialog->rect().contains(QRect(label->mapTo(dialog.get(), QPoint(0, 0)), label->size())));
    }
    // Both lines of the explanation and the check box's label were seen.
    QVERIFY(checked >= 3);
}

void TestRelinkDialog::rowsCarryTheirPathsAndButtons()
{
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // The first image carries two ids, as when two items link the same file. It still makes a
    // single row.
    dialog->exec({missing(QStringLiteral("/a/b/x.png"), {4, 5}), missing(QStringLiteral("/a/c/y.png"), {6})});
    const QStandardItemModel* model = dialog->getModel();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Reason"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Path"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Solution"));
    QCOMPARE(rowsOf(*dialog), (QStringList{"G /a/ 0", "G b/ 1", "I x.png 2", "G c/ 1", "I y.png 2"}));

    // The row numbers below follow the list just compared: 1 is the folder b/, 2 the image x.png
    // inside it.
    auto cell = [model](int row, int column, int role = Qt::DisplayRole) { return model->index(row, column).data(role); };
    // Group rows: the whole folder as tooltip, no state tooltip.
    QCOMPARE(cell(1, 1, Qt::ToolTipRole).toString(), QStringLiteral("/a/b/"));
    // The text in the last column is the button's caption, and it differs between folders and
    // images.
    QCOMPARE(cell(1, 2).toString(), QStringLiteral("Re-link folder"));
    QVERIFY(dialog->getDelegate()->toolTip(model->index(1, 0)).isEmpty());
    // Image rows: the whole path, and the reason.
    QCOMPARE(cell(2, 1, Qt::ToolTipRole).toString(), QStringLiteral("/a/b/x.png"));
    QCOMPARE(cell(2, 2).toString(), QStringLiteral("Re-link"));
    QCOMPARE(cell(2, 0, RelinkTableDelegate::StateRole).toInt(), int(Error::InvalidCache));
    // The model's own tool tip is the bare reason. The delegate's toolTip() turns it into what the
    // user reads, such as the "Failed to open file:" line in rowStates_data().
    QCOMPARE(cell(2, 0, Qt::ToolTipRole).toString(), QStringLiteral("Test reason /a/b/x.png"));
    // The path column follows the depth.
    QStyleOptionViewItem option;
    option.font = dialog->font();
    // The qualified call skips the override and gives the width the base class would use, without
    // any indent.
    const int flat = dialog->getDelegate()->ItemViewDelegate::sizeHint(option, model->index(2, 1)).width();
    // The image is at depth 2, so the 40 extra pixels come to 20 a level. If the hint left them
    // out, deep rows would be cut off.
    QCOMPARE(dialog->getDelegate()->sizeHint(option, model->index(2, 1)).width(), flat + 40);
}

// The icon is given as a word because the renderers belong to a delegate, which exists only once
// the test has made its dialog.
void TestRelinkDialog::rowStates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("icon");

    QTest::newRow("not found") << int(Error::InvalidCache) << "Could not find image on disk." << "notfound";
    // The failure text is a fixed lead followed by the reason, here the one missing() builds from
    // the path.
    QTest::newRow("failed") << int(Error::Failure) << "Failed to open file: Test reason /x/y.png" << "fail";
    QTest::newRow("relinked") << int(Error::NoError) << "Successfully re-linked!" << "relinked";
    // Error types other than the three above give an empty tool tip and no icon.
    QTest::newRow("locked shows nothing") << int(Error::DatabaseLocked) << "" << "";
    QTest::newRow("cancelled shows nothing") << int(Error::Cancelled) << "" << "";
}

void TestRelinkDialog::rowStates()
{
    QFETCH(int, type);
    QFETCH(QString, toolTip);
    QFETCH(QString, icon);
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // The colours are needed for the icons: without them iconFor() gives null, and the comparison
    // below would set one null against another.
    dialog->setFailColor(Qt::red);
    dialog->setNotFoundColor(QColor(255, 128, 0));
    dialog->setRelinkedColor(Qt::green);
    dialog->exec({missing(QStringLiteral("/x/y.png"), {1}, Error::Type(type))});
    RelinkTableDelegate* delegate = dialog->getDelegate();
    // Row 0 is the folder /x/, so the image is row 1.
    const QModelIndex state = dialog->getModel()->index(1, 0);
    QCOMPARE(shownText(delegate->toolTip(state)), toolTip);

    // Renderers are compared by address, so the state must lead to the very object the delegate
    // keeps for that type. For the two types without an icon the expected value is null.
    QSvgRenderer* expected = icon == "fail"       ? delegate->iconFor(Error::Failure)
                             : icon == "notfound" ? delegate->iconFor(Error::InvalidCache)
                             : icon == "relinked" ? delegate->iconFor(Error::NoError)
                                                  : nullptr;
    QCOMPARE(delegate->iconFor(state.data(RelinkTableDelegate::StateRole).toInt()), expected);
    if (expected)
        QVERIFY(expected->isValid());
    // Whatever the state, painting the row goes through.
    dialog->getTable()->grab();
}

void TestRelinkDialog::loadingAndNewStates()
{
    dialog = std::make_unique<RelinkDialog>(nullptr);
    dialog->exec({missing(QStringLiteral("/x/a.png"), {1, 2}), missing(QStringLiteral("/x/b.png"), {3})});
    RelinkTableDelegate* delegate = dialog->getDelegate();
    // Plain model indexes stay good here because loading and new states change cells in place.
    // They would go stale if rows were added or removed.
    const QModelIndex first = dialog->getModel()->index(1, 0);
    const QModelIndex second = dialog->getModel()->index(2, 0);

    // Either id of a row reaches it.
    dialog->setLoading(2, true);
    QCOMPARE(first.data(RelinkTableDelegate::StateRole).toInt(), int(RelinkTableDelegate::Relinking));
    QCOMPARE(delegate->toolTip(first), QStringLiteral("Re-linking..."));
    QCOMPARE(delegate->iconFor(RelinkTableDelegate::Relinking), delegate->iconFor(Error::InvalidCache));
    QCOMPARE(second.data(RelinkTableDelegate::StateRole).toInt(), int(Error::InvalidCache));

    // A new state shows only once loading ends.
    dialog->setRowState(1, Error());
    QCOMPARE(first.data(RelinkTableDelegate::StateRole).toInt(), int(RelinkTableDelegate::Relinking));
    // Loading was begun through id 2 and ends through id 1. Both belong to the same row, so this
    // lifts the loading state and brings out the result set meanwhile.
    dialog->setLoading(1, false);
    QCOMPARE(first.data(RelinkTableDelegate::StateRole).toInt(), int(Error::NoError));
    QCOMPARE(delegate->toolTip(first), QStringLiteral("Successfully re-linked!"));

    // This row was never set to loading. Ending the loading is harmless then, and the new state
    // shows with its own reason, not with the one the image was passed in with.
    dialog->setRowState(3, Error(Error::Failure, relinktesterr, {QStringLiteral("broken")}));
    dialog->setLoading(3, false);
    QCOMPARE(shownText(delegate->toolTip(second)), QStringLiteral("Failed to open file: Test reason broken"));

    // The passed list keeps the original reasons.
    QCOMPARE(dialog->getPassedImages().first().reason.type(), Error::InvalidCache);
}

void TestRelinkDialog::unknownIdsAreIgnored()
{
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // Before exec there are no rows at all.
    dialog->setLoading(1, true);
    // A result set before exec() is not kept for later: although id 1 gets a row just below, that
    // row must still open with the state it was passed.
    dialog->setRowState(1, Error());
    dialog->exec({missing(QStringLiteral("/x/a.png"), {1})});
    // Id 99 belongs to no row. Neither its loading nor its result may land on the one image there
    // is, which the last check looks at.
    dialog->setLoading(99, true);
    dialog->setRowState(99, Error());
    dialog->setLoading(99, false);
    QCOMPARE(dialog->getModel()->index(1, 0).data(RelinkTableDelegate::StateRole).toInt(), int(Error::InvalidCache));
}

void TestRelinkDialog::buttonsRequest()
{
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // Gives five rows: 0 is /a/, 1 is b/, 2 is x.png, 3 is c/ and 4 is y.png. The clicks below use
    // these numbers.
    dialog->exec({missing(QStringLiteral("/a/b/x.png"), {7, 8}), missing(QStringLiteral("/a/c/y.png"), {9})});
    QSignalSpy single(dialog.get(), &RelinkDialog::relinkRequested);
    QSignalSpy folder(dialog.get(), &RelinkDialog::massRelinkRequested);
    TreeView* table = dialog->getTable();
    // The row is scrolled into view first, since a click at a place outside the viewport would
    // miss it. visualRect() is in viewport coordinates and item views take their mouse events
    // there, so the click goes to the viewport.
    auto click = [&](int row) {
        table->scrollTo(dialog->getModel()->index(row, 2));
        const QRect cell = table->visualRect(dialog->getModel()->index(row, 2));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    };

    click(2);
    QCOMPARE(single.count(), 1);
    const auto image = single.first().first().value<MissingImage>();
    QCOMPARE(image.path, QStringLiteral("/a/b/x.png"));
    // One request carries both ids, so the receiver can re-link all the items that share the file
    // at once.
    QCOMPARE(image.itemIds, (QList<qint64>{7, 8}));

    click(0);
    click(3);
    QCOMPARE(folder.count(), 2);
    // The signal carries a pointer to a group and not a copy, so it is read while the dialog is
    // still alive.
    auto* top = folder.at(0).first().value<RelinkDialog::RelinkGroup*>();
    // A group's path is a key rather than the text of its row: it has no leading slash, though the
    // row shows /a/. relinkedPath() takes its key in this form.
    QCOMPARE(top->path, QStringLiteral("a/"));
    QCOMPARE(top->children.size(), 2);
    auto* sub = folder.at(1).first().value<RelinkDialog::RelinkGroup*>();
    QCOMPARE(sub->path, QStringLiteral("a/c/"));
    QCOMPARE(sub->images.first().itemIds, QList<qint64>{9});
    // Still the one from the first click: a folder's button does not also ask for the images
    // inside it.
    QCOMPARE(single.count(), 1);
}

void TestRelinkDialog::styleReachesTheDelegate()
{
    // The sheet has to be in place before the dialog is made. It leaves out the column spacing and
    // the not-found colour on purpose, to show what happens to values it does not name.
    qApp->setStyleSheet(QStringLiteral("RelinkDialog { qproperty-buttonBorderRadius: 7; qproperty-rowPadding: 3; "
                                       "qproperty-failColor: #ff0000; qproperty-relinkedColor: #00ff00; }"));
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // Qt applies qproperty values when a widget is polished, which normally happens on first show.
    // Polishing here lets the test read them without opening the dialog.
    dialog->ensurePolished();
    RelinkTableDelegate* delegate = dialog->getDelegate();
    QCOMPARE(delegate->property("buttonBorderRadius").toInt(), 7);
    QCOMPARE(delegate->property("rowPadding").toInt(), 3);
    // Not set by the sheet: the dialog's own defaults.
    QCOMPARE(delegate->property("columnSpacing").toInt(), 5);
    QCOMPARE(dialog->getFailColor(), QColor(255, 0, 0));
    QCOMPARE(dialog->getRelinkedColor(), QColor(0, 255, 0));
    QVERIFY(delegate->iconFor(Error::Failure));
    QVERIFY(delegate->iconFor(Error::NoError));
    // A colour never set draws nothing.
    QVERIFY(!dialog->getNotFoundColor().isValid());
    QVERIFY(!delegate->iconFor(Error::InvalidCache));
}

// The last column is the state of the check box after the answer, and closed tells whether the
// dialog went away.
void TestRelinkDialog::done_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("deleteUnresolved");

    QTest::newRow("not ticked, no question") << false << "" << true << false;
    QTest::newRow("delete") << true << "Delete" << true << true;
    // Keep ends the dialog like Delete does but takes the tick back, so whoever asks afterwards is
    // told to delete nothing.
    QTest::newRow("keep") << true << "Keep" << true << false;
    // Cancel returns to the list with the tick still set. Closing the question without a button,
    // the empty answer below, counts the same.
    QTest::newRow("cancel") << true << "Cancel" << false << true;
    QTest::newRow("question closed") << true << "" << false << true;
}

void TestRelinkDialog::done()
{
    QFETCH(bool, tick);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(bool, deleteUnresolved);
    dialog = std::make_unique<RelinkDialog>(nullptr);
    dialog->exec({missing(QStringLiteral("/x/a.png"), {1})});
    QSignalSpy ended(dialog.get(), &RelinkDialog::relinkingDone);
    if (tick)
        QTest::mouseClick(dialog->getDeleteUnresolvedBox(), Qt::LeftButton);
    QCOMPARE(dialog->deleteUnresolvedChecked(), tick);

    // Must exist before the click: the question opens and is answered inside click(), which
    // returns only afterwards. The text pairs the question's title with the button to press.
    DialogAnswerer answerer({"Delete unresolved warning=" + answer});
    dialog->getDoneButton()->click();
    // Without the tick the list has to be empty, so Done ends the dialog without asking.
    QCOMPARE(answerer.asked, tick ? QStringList{"Delete unresolved warning"} : QStringList());
    QCOMPARE(dialog->isVisible(), !closed);
    QCOMPARE(ended.count(), closed ? 1 : 0);
    QCOMPARE(dialog->deleteUnresolvedChecked(), deleteUnresolved);
    QCOMPARE(dialog->getDeleteUnresolvedBox()->isChecked(), deleteUnresolved);
}

// Escape without a modifier is the one key here that closes. Return must not act as a press on
// Done.
void TestRelinkDialog::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << false;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
}

void TestRelinkDialog::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    owner = std::make_unique<QWidget>();
    dialog = std::make_unique<RelinkDialog>(owner.get());
    dialog->exec({missing(QStringLiteral("/x/a.png"), {1})});
    QSignalSpy ended(dialog.get(), &RelinkDialog::relinkingDone);

    // Sent to the dialog itself: every key is taken, none reaches the owner.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // A new key event starts out accepted. Clearing that first makes the check below prove that
    // the dialog took the key.
    press.ignore();
    // sendEvent() delivers at once, so an event on the stack will do and the outcome can be
    // checked on the next line.
    QApplication::sendEvent(dialog.get(), &press);
    QVERIFY(press.isAccepted());
    QCOMPARE(dialog->isVisible(), !closes);
    QCOMPARE(ended.count(), closes ? 1 : 0);
}

// 500 is a ceiling and not a fixed height: 501 is brought down to it, while 500 and 400 are left
// alone.
void TestRelinkDialog::openingHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("opened");

    QTest::newRow("501 opens at 500") << 501 << 500;
    QTest::newRow("900 opens at 500") << 900 << 500;
    QTest::newRow("500 stays") << 500 << 500;
    QTest::newRow("400 stays") << 400 << 400;
}

void TestRelinkDialog::openingHeight()
{
    QFETCH(int, height);
    QFETCH(int, opened);
    dialog = std::make_unique<RelinkDialog>(nullptr);
    // The size is set before exec(), which limits the height it finds and leaves the width as it
    // is.
    dialog->resize(700, height);
    dialog->exec({missing(QStringLiteral("/x/a.png"), {1})});
    QCOMPARE(dialog->height(), opened);
    QCOMPARE(dialog->width(), 700);
    QVERIFY(dialog->getFrame().isVisible());
}

void TestRelinkDialog::everyRowShows()
{
    // Opened at its smallest size, the dialog grows until no row is cut off.
    dialog = std::make_unique<RelinkDialog>(nullptr);
    dialog->resize(540, 300);
    // Makes six rows: /pictures/ with its three images, then /scans/ with one.
    dialog->exec(missingPaths({"/pictures/a.png", "/pictures/b.png", "/pictures/c.png", "/scans/d.png"}));
    QTreeView* table = dialog->getTable();
    const int rows = table->model()->rowCount();
    QVERIFY(rows >= 5);
    // The dialog may grow only after events have run, so the check is repeated for a while.
    // bottom() is the last pixel row inside the rectangle, hence a strict comparison with the
    // viewport's height.
    QTRY_VERIFY(table->visualRect(table->model()->index(rows - 1, 1)).bottom() < table->viewport()->height());
    // Growing for the rows is held to the same ceiling of 500 as the opening height.
    QVERIFY(dialog->height() <= 500);
}

// The key has the form of a group's path, single slashes and none in front. The part of the path
// it matches, up to the end of that folder, is replaced by the new folder and the rest is kept.
void TestRelinkDialog::folderPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("result");

    QTest::newRow("the folder's own image") << "/a/b/x.png" << "a/b/" << "/new" << "/new/x.png";
    QTest::newRow("a sub-folder's image") << "/a/b/c/x.png" << "a/" << "/new" << "/new/b/c/x.png";
    // The key matches whole folder names from the start of the path, so the a/ inside ba/ is left
    // alone.
    QTest::newRow("the key inside a longer name") << "/a/ba/x.png" << "a/" << "/n" << "/n/ba/x.png";
    // One match is replaced: the second a/ is a folder below the first and stays in the result.
    QTest::newRow("the key twice") << "/a/a/x.png" << "a/" << "/n" << "/n/a/x.png";
    QTest::newRow("the key again further down") << "/old/a/bold/a/x.png" << "old/a/" << "/n" << "/n/bold/a/x.png";
    // The doubled slash in the path does not hinder the match, although the key is written with
    // single ones.
    QTest::newRow("doubled slashes") << "/a//b/x.png" << "a/b/" << "/n" << "/n/x.png";
    QTest::newRow("a relative path") << "rel/x.png" << "rel/" << "/n" << "/n/x.png";
    // The new folder already ends in a slash, and the result must not begin with two.
    QTest::newRow("the root as folder") << "/a/x.png" << "a/" << "/" << "/x.png";
    // A path the key does not match comes back unchanged, here and in the next row.
    QTest::newRow("a different case is no match") << "/A/x.png" << "a/" << "/n" << "/A/x.png";
    QTest::newRow("a longer first name is no match") << "/ab/x.png" << "a/" << "/n" << "/ab/x.png";
}

void TestRelinkDialog::foldersAsWritten()
{
    dialog = std::make_unique<RelinkDialog>(nullptr);
    dialog->exec(missingPaths({"/a//b/c/x.png", "/a//b/d/y.png", "rel/z.png"}));
    // A reference into the dialog's own tree, good for as long as the dialog lives.
    const RelinkDialog::RelinkGroup& root = dialog->getRootGroup();
    QCOMPARE(root.children.size(), 2);
    // a and b collapse into one group, which moves behind rel/ and so has index 1.
    const RelinkDialog::RelinkGroup& ab = root.children.at(1);
    QCOMPARE(ab.path, QStringLiteral("a/b/"));
    // The key drops the doubled slash, the folder keeps it. This group has no image of its own, as
    // both are one level further down, yet its folder still reads as the paths spell it.
    QCOMPARE(RelinkDialog::folderOf(ab), QStringLiteral("/a//b/"));
    QCOMPARE(RelinkDialog::folderOf(ab.children.first()), QStringLiteral("/a//b/c/"));
    QCOMPARE(RelinkDialog::folderOf(root.children.first()), QStringLiteral("rel/"));
    // The root stands for no folder, so its text is empty.
    QCOMPARE(RelinkDialog::folderOf(root), QString());
}

void TestRelinkDialog::folderPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, folder);
    QFETCH(QString, result);
    // A static function, so no dialog is needed here.
    QCOMPARE(RelinkDialog::relinkedPath(path, key, folder), result);
}

QTEST_MAIN(TestRelinkDialog)
#include "tst_relinkdialog.moc"
