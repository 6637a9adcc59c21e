/*
 * Opens the toolbar's link editor over a note, by action or by key, and checks what it shows and
 * what its buttons and keys do to the note's anchors. Most tests select a range by character
 * position, act through the editor and then compare the list of text and target pairs that
 * anchors() reads from the document. Browsing is tested with a second toolbar built around
 * FakePlatform, which returns a prepared answer in place of a file dialog. Popup visibility and
 * keyboard focus are awaited with the QTRY macros, which keep the event loop running until the
 * condition holds or time runs out.
 */
#include "testutil_noteediting.h"

#include "app/toolbars/linklineedit.h"
#include "framework/widgets/iconbutton.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/widgets/popupwidget.h"

#include <QTextBlock>

// The link editor of the note editing toolbar: what it offers, what Apply,
// Remove and Browse do to the note, and its keys.
class TestNoteLinks : public QObject
{
    Q_OBJECT

private slots:
    void prefilledFromTheText_data();
    void prefilledFromTheText();
    void insideALinkRetargetsTheWholeLink();
    void unavailableWithoutSelectionOrLink();
    void browsedPathsAreRelativeInsideTheSceneFolder_data();
    void browsedPathsAreRelativeInsideTheSceneFolder();
    void cancelledBrowsingChangesNothing();
    void emptyApplyLeavesTheText();
    void removeTakesTheWholeLink();
    void returnAppliesAndEscapeCloses();
    void keyboardSelectionSurvivesTheEditor();
    void linkEditIsWide();
};

namespace {

// Stands in for the user in the file dialog.
class FakePlatform : public PlatformHandler
{
public:
    explicit FakePlatform(QWidget* window)
        : PlatformHandler(window)
    {
    }

    // Records what the toolbar asked for and returns the prepared answer at once. The starting
    // path arguments are unnamed because no test looks at them.
    QList<QString> browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                          QList<QString> nameFilters, QString, QString, BrowseInitialPathMode) override
    {
        ++calls;
        lastMode = mode;
        lastTitle = title;
        lastAccept = acceptMode;
        lastFilters = nameFilters;
        return answer;
    }

    // Left empty, this is what a cancelled dialog gives.
    QList<QString> answer;
    int calls = 0;
    // The mode and accept mode start with values the tests do not expect, so their checks cannot
    // pass unless browse() was really called.
    QFileDialog::FileMode lastMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode lastAccept = QFileDialog::AcceptSave;
    QString lastTitle;
    QList<QString> lastFilters;
};

// Looked up by object name inside the popup; null if no button has that name, and the callers do
// not check.
IconButton* button(NoteEditingFixture& f, const char* name)
{
    return f.toolbar->getLinkPopup()->findChild<IconButton*>(QString::fromLatin1(name));
}

// A toolbar of its own over the edited note, whose file dialog the test
// answers.
NoteEditingToolbar* toolbarAnswering(NoteEditingFixture& f, PlatformHandler& platform)
{
    // It shares the view, layout, states and commands with the fixture's own toolbar, and the
    // caller has to hide and delete it.
    auto* toolbar = new NoteEditingToolbar(
        &f.container, f.view, f.layout, f.state(QStringLiteral("Editing Text")),
        static_cast<ConflictingBindingsActionState*>(f.state(QStringLiteral("Editing Text Conflict"))), platform,
        f.commands);
    toolbar->show(f.note);
    return toolbar;
}

// As Ctrl+K triggers it.
void triggerByKey(NoteEditingFixture& f)
{
    // The argument marks the trigger as coming from a key binding, where the other tests call
    // trigger() without one.
    f.action(QStringLiteral("Toggle Text Link"))->trigger(Action::Binding);
}

// Lists the links as "text>target" in document order. There is one entry per fragment, so a link
// whose words differ in format would appear as several entries, and a check for a single entry
// also shows that the link was not split.
QStringList anchors(const QTextDocument* document)
{
    QStringList found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor())
                found.append(it.fragment().text() + QLatin1Char('>') + format.anchorHref());
        }
    }
    return found;
}

} // namespace

void TestNoteLinks::prefilledFromTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefilled");
    QTest::newRow("web address") << "example.com/page" << "example.com/page";
    QTest::newRow("full address") << "https://example.com" << "https://example.com";
    // Text that does not look like an address leaves the editor blank for the user to fill.
    QTest::newRow("ordinary words") << "some words" << "";
}

void TestNoteLinks::prefilledFromTheText()
{
    QFETCH(QString, text);
    QFETCH(QString, prefilled);
    // The tail stays outside the selection, which shows that the address is taken from the
    // selected text and not from the whole note.
    NoteEditingFixture f(text + QStringLiteral(" tail"));
    f.select(0, int(text.size()));
    triggerByKey(f);
    PopupWidget* popup = f.toolbar->getLinkPopup();
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(f.toolbar->getLinkEdit()->text(), prefilled);
    // The prefilled address is fully selected, so typing replaces it.
    QCOMPARE(f.toolbar->getLinkEdit()->selectedText(), prefilled);
    // isVisibleTo() asks for the button's state relative to the popup, so the answer does not
    // depend on the popup itself being on screen.
    QVERIFY(!button(f, "linkRemove")->isVisibleTo(popup));
    // The mark keeps saying whether the cursor is in a link.
    QVERIFY(!f.action(QStringLiteral("Toggle Text Link"))->isChecked());

    // Ctrl+K again closes it.
    triggerByKey(f);
    QTRY_VERIFY(!popup->isVisible());
}

void TestNoteLinks::insideALinkRetargetsTheWholeLink()
{
    NoteEditingFixture f(QStringLiteral("before <a href=\"https://old.example\">the link</a> after"));
    // "before " takes positions 0 to 6 and the link 7 to 14, so 10 is a bare cursor in the middle
    // of the link.
    f.select(10, 10);
    QVERIFY(f.action(QStringLiteral("Toggle Text Link"))->isEnabled());
    triggerByKey(f);
    QTRY_VERIFY(f.toolbar->getLinkPopup()->isVisible());
    QCOMPARE(f.toolbar->getLinkEdit()->text(), QStringLiteral("https://old.example"));
    QVERIFY(button(f, "linkRemove")->isVisibleTo(f.toolbar->getLinkPopup()));

    f.toolbar->getLinkEdit()->setText(QStringLiteral("https://new.example"));
    button(f, "linkApply")->click();
    // One entry with the full text: the new target covers the link on both sides of the cursor,
    // and nothing of the old one is left.
    QCOMPARE(anchors(f.note->document()), QStringList{QStringLiteral("the link>https://new.example")});
    QTRY_VERIFY(!f.toolbar->getLinkPopup()->isVisible());
}

void TestNoteLinks::unavailableWithoutSelectionOrLink()
{
    NoteEditingFixture f(QStringLiteral("plain <a href=\"https://example.com\">link</a>"));
    Action* link = f.action(QStringLiteral("Toggle Text Link"));
    // The three cases in turn: a bare cursor in plain text, a selection in plain text, and a bare
    // cursor at 8, inside the link that starts at 6. Only the first has nothing to link or edit.
    f.select(2, 2);
    QVERIFY(!link->isEnabled());
    f.select(1, 3);
    QVERIFY(link->isEnabled());
    f.select(8, 8);
    QVERIFY(link->isEnabled());
    QVERIFY(link->isChecked());
}

void TestNoteLinks::browsedPathsAreRelativeInsideTheSceneFolder_data()
{
    QTest::addColumn<QString>("sceneFolder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown");
    QTest::newRow("below the scene") << "/a/b" << "/a/b/c/d.png" << "c/d.png";
    QTest::newRow("beside the scene") << "/a/b" << "/a/b/d.png" << "d.png";
    // A file outside the folder keeps its full path; it is not written as "../e.png".
    QTest::newRow("above the scene") << "/a/b" << "/a/e.png" << "/a/e.png";
    // With no scene folder there is nothing to be relative to, so the path stays as chosen.
    QTest::newRow("unsaved scene") << "" << "/a/b/c/d.png" << "/a/b/c/d.png";
}

void TestNoteLinks::browsedPathsAreRelativeInsideTheSceneFolder()
{
    QFETCH(QString, sceneFolder);
    QFETCH(QString, file);
    QFETCH(QString, shown);
    NoteEditingFixture f(QStringLiteral("a picture"));
    auto* platform = new FakePlatform(&f.container);
    platform->answer = {file};
    auto* toolbar = toolbarAnswering(f, *platform);
    toolbar->setCurrentScenePath(sceneFolder);
    // Positions 2 to 9 are "picture", which is why the "a" does not appear in the link checked
    // below.
    f.select(2, 9);
    toolbar->getLinkPopup()->findChild<IconButton*>(QStringLiteral("linkBrowse"))->click();
    QCOMPARE(platform->calls, 1);
    // An existing file is to be opened, with no name filters, so a link may point to any kind of
    // file.
    QCOMPARE(platform->lastMode, QFileDialog::ExistingFile);
    QCOMPARE(platform->lastAccept, QFileDialog::AcceptOpen);
    QVERIFY(platform->lastFilters.isEmpty());
    QCOMPARE(toolbar->getLinkEdit()->text(), shown);
    // Shown for the user to apply, not applied.
    QVERIFY(anchors(f.note->document()).isEmpty());
    toolbar->getLinkPopup()->findChild<IconButton*>(QStringLiteral("linkApply"))->click();
    QCOMPARE(anchors(f.note->document()), QStringList{QStringLiteral("picture>") + shown});
    // The toolbar was built on the fixture's view and layout, so it is removed before the fixture
    // goes at the end of the scope.
    toolbar->hide();
    delete toolbar;
}

void TestNoteLinks::cancelledBrowsingChangesNothing()
{
    NoteEditingFixture f(QStringLiteral("a picture"));
    // The answer stays empty, as if the user had cancelled; the text already typed must survive.
    auto* platform = new FakePlatform(&f.container);
    auto* toolbar = toolbarAnswering(f, *platform);
    toolbar->getLinkEdit()->setText(QStringLiteral("typed"));
    toolbar->getLinkPopup()->findChild<IconButton*>(QStringLiteral("linkBrowse"))->click();
    QCOMPARE(platform->calls, 1);
    QCOMPARE(toolbar->getLinkEdit()->text(), QStringLiteral("typed"));
    toolbar->hide();
    delete toolbar;
}

void TestNoteLinks::emptyApplyLeavesTheText()
{
    NoteEditingFixture f(QStringLiteral("some words"));
    f.select(0, 4);
    triggerByKey(f);
    QTRY_VERIFY(f.toolbar->getLinkPopup()->isVisible());
    const QString before = f.note->document()->toHtml();
    // "some" is not an address, so the editor opens blank and Apply is pressed with nothing in it.
    QCOMPARE(f.toolbar->getLinkEdit()->text(), QString());
    button(f, "linkApply")->click();
    // Comparing the HTML catches a stray anchor or underline as well as changed text. The popup
    // must still close as after any other Apply.
    QCOMPARE(f.note->document()->toHtml(), before);
    QTRY_VERIFY(!f.toolbar->getLinkPopup()->isVisible());
}

void TestNoteLinks::removeTakesTheWholeLink()
{
    NoteEditingFixture f(QStringLiteral("before <a href=\"https://example.com\">the link</a> after"));
    f.select(10, 10);
    triggerByKey(f);
    QTRY_VERIFY(f.toolbar->getLinkPopup()->isVisible());
    button(f, "linkRemove")->click();
    QVERIFY(anchors(f.note->document()).isEmpty());
    // The underline has to go with the anchor, or the words would still look like a link.
    QVERIFY(!f.formatAt(10).fontUnderline());
    QCOMPARE(f.toolbar->getLinkEdit()->text(), QString());
    QTRY_VERIFY(!f.toolbar->getLinkPopup()->isVisible());
}

void TestNoteLinks::returnAppliesAndEscapeCloses()
{
    NoteEditingFixture f(QStringLiteral("some words"));
    // The focus checks below need an active window, since focusWidget() gives null while the
    // application has no focus.
    noteediting::activate(f);
    LinkLineEdit* edit = f.toolbar->getLinkEdit();

    // Typed as the keyboard delivers it, so that the actions see the keys.
    f.select(0, 4);
    triggerByKey(f);
    QTRY_VERIFY(f.toolbar->getLinkPopup()->isVisible());
    // The key is sent only once the editor has the focus; otherwise Return could reach the note
    // instead.
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    edit->setText(QStringLiteral("https://example.com"));
    noteediting::chord(&f.container, Qt::NoModifier, Qt::Key_Return);
    QCOMPARE(anchors(f.note->document()), QStringList{QStringLiteral("some>https://example.com")});
    QTRY_VERIFY(!f.toolbar->getLinkPopup()->isVisible());

    f.select(5, 10);
    triggerByKey(f);
    QTRY_VERIFY(f.toolbar->getLinkPopup()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), edit);
    edit->setText(QStringLiteral("https://other.example"));
    noteediting::chord(&f.container, Qt::NoModifier, Qt::Key_Escape);
    QTRY_VERIFY(!f.toolbar->getLinkPopup()->isVisible());
    // Still only the link on "some": Escape drops the address typed for "words".
    QCOMPARE(anchors(f.note->document()).size(), 1);
    // The focus has to return to the container, so that further typing goes to the note again.
    QCOMPARE(QApplication::focusWidget(), &f.container);
    // The key closed the editor only; the note is still edited.
    QCOMPARE(f.view->editingTextItem(), f.note);
}

void TestNoteLinks::keyboardSelectionSurvivesTheEditor()
{
    // Selected with Shift+Left as typed; the editor takes the focus and the
    // link still lands on the selected words.
    NoteEditingFixture f(QStringLiteral("some words"));
    noteediting::activate(f);
    // The text is ten characters long, so this is its end. Five steps left with Shift select 5 to
    // 10, "words".
    f.select(10, 10);
    for (int i = 0; i < 5; ++i)
        noteediting::chord(&f.container, Qt::ShiftModifier, Qt::Key_Left);
    QCOMPARE(f.note->selectedText(), QStringLiteral("words"));
    noteediting::chord(&f.container, Qt::ControlModifier, Qt::Key_K);
    // Waiting for the focus matters here: the selection has to outlive the note losing it, and
    // Return must go to the editor.
    QTRY_COMPARE(QApplication::focusWidget(), f.toolbar->getLinkEdit());
    f.toolbar->getLinkEdit()->setText(QStringLiteral("https://example.com"));
    noteediting::chord(&f.container, Qt::NoModifier, Qt::Key_Return);
    QCOMPARE(anchors(f.note->document()), QStringList{QStringLiteral("words>https://example.com")});
}

void TestNoteLinks::linkEditIsWide()
{
    LinkLineEdit edit;
    QCOMPARE(edit.sizeHint().width(), 300);
    // The qualified call gets the base class's hint, so only the width may differ from an ordinary
    // line edit.
    QCOMPARE(edit.sizeHint().height(), edit.QLineEdit::sizeHint().height());
}

QTEST_MAIN(TestNoteLinks)
#include "tst_notelinks.moc"
