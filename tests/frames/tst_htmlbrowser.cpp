/*
 * Exercises an HTML view and the two dialogs built on it, checking what they load, show, open,
 * copy and report. Real desktop actions are diverted: URL handlers feed a sink, and the file
 * explorer and error callbacks append to lists in the test object. The URL and explorer handlers
 * stay for the whole run, while the error callback and the action registry are renewed around each
 * test. Every test therefore starts with empty lists and can compare them with exactly what its
 * own clicks and errors produced.
 */
#include "testutil_frames.h"

#include "framework/actions/actionstate.h"

#include "framework/core/error.h"
#include "framework/core/platformutils.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/frames/htmldisplaydialog.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/richtextlabel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <cmath>

namespace {

// Both codes are registered during static initialization, before main runs, so the tests can build
// errors from them at once. The first argument of an Error takes the place of %0.
const Error::Code testOpen =
    Error::_registerErrorMessage("frametestopen", TrString(QString(), QStringLiteral("Could not open %0.")));
const Error::Code testRead =
    Error::_registerErrorMessage("frametestread", TrString(QString(), QStringLiteral("Could not read %0.")));

// Receives the addresses the desktop would open.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot, since QDesktopServices calls the handler by its name through the
    // meta-object.
    void open(const QUrl& url) { opened.append(url); }
};

// Clicks the first character of the anchor whose target is href.
void clickLink(HtmlBrowser& browser, const QString& href)
{
    QTextDocument* document = browser.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            // A cursor set one past the fragment's start stands between its first and second
            // character, and its rectangle lies on that boundary. Two pixels to the left is inside
            // the first character. In "Go there now" the link starts at position 3, so the cursor
            // goes to 4, right after the "t". The point is in viewport coordinates and nothing is
            // scrolled, so the link must already be in view.
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position() + 1);
            const QPoint at = browser.cursorRect(cursor).center() - QPoint(2, 0);
            QTest::mouseClick(browser.viewport(), Qt::LeftButton, Qt::NoModifier, at);
            return;
        }
    }
    // QFAIL records the failure and returns from this helper only; the calling test runs on to its
    // own checks.
    QFAIL("link not found");
}

QString writeFile(QTemporaryDir& dir, const QString& name, const QByteArray& contents)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    // The local QFile is closed, and its data flushed, when it is destroyed on return, so the
    // caller can read the file by the returned path straight away.
    return file.fileName();
}

} // namespace

class TestHtmlBrowser : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionRegistry> registry;
    // Registered with QDesktopServices as a bare pointer, so the handlers are unset in
    // cleanupTestCase while the sink still exists.
    UrlSink sink;
    QList<Error> reportedErrors;
    QStringList revealed;

private slots:
    void initTestCase()
    {
        // Resources linked in from a static library need this explicit call to be registered; the
        // icon checks below depend on them.
        Q_INIT_RESOURCE(frames);
        // Schemes that must not be opened get a handler too. A link wrongly passed on then shows
        // up in the sink instead of starting a program.
        for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "custom"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
        PlatformUtils::setFileExplorerHandler([this](const QString& path) { revealed.append(path); });
    }

    void cleanupTestCase()
    {
        for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "custom"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        PlatformUtils::setFileExplorerHandler(nullptr);
    }

    void init()
    {
        registry = std::make_unique<ActionRegistry>();
        // The test object is shared by all test functions, so entries from the previous one have
        // to go.
        sink.opened.clear();
        reportedErrors.clear();
        revealed.clear();
        // The QVERIFY inside the lambda leaves only the lambda when it fails, so such an error is
        // not added to the list either. The callback captures this and is removed again in
        // cleanup.
        ErrorDialog::setErrorCallback([this](const Error& error) {
            // Reported before anything shows.
            QVERIFY(!QApplication::activeModalWidget());
            reportedErrors.append(error);
        });
    }

    void cleanup()
    {
        ErrorDialog::setErrorCallback(nullptr);
        registry.reset();
    }

    void linesAreJoined()
    {
        HtmlBrowser browser;
        // Each line is trimmed and the pieces are joined without a space, so "one" and "two"
        // become "onetwo". A carriage return goes with its line break. The space within "three
        // four" is not at a line end and stays.
        browser.setHtml(QStringLiteral("  <p>one\n   two\r\n three four  \n</p>"));
        QCOMPARE(browser.getHtml(), QStringLiteral("<p>onetwothree four</p>"));
        QCOMPARE(browser.toPlainText(), QStringLiteral("onetwothree four"));
    }

    void styleWrapsTheDocument()
    {
        HtmlBrowser browser;
        auto colourOfText = [&browser] {
            QTextCursor cursor(browser.document());
            // The character format of a cursor is that of the character before it, so position 1
            // reads the first letter.
            cursor.setPosition(1);
            return cursor.charFormat().foreground().color();
        };
        browser.setHtml(QStringLiteral("<p>text</p>"));
        // The style arrives after the HTML, so setting it has to render the present document anew.
        browser.setProperty("style", QStringLiteral("p { color: #ff0000; }"));
        QCOMPARE(colourOfText(), QColor(255, 0, 0));
        // Switching styling off must not forget the sheet: switching it on again brings back the
        // red without setting the property a second time.
        browser.setStylable(false);
        QVERIFY(colourOfText() != QColor(255, 0, 0));
        browser.setStylable(true);
        QCOMPARE(colourOfText(), QColor(255, 0, 0));
    }

    void blockTooltips()
    {
        HtmlBrowser browser;
        browser.setBlockTooltip(2, QStringLiteral("second"));
        QCOMPARE(browser.blockTooltip(2), QStringLiteral("second"));
        QCOMPARE(browser.blockTooltip(1), QString());
        QVERIFY(!browser.showLinkTooltips());
        browser.setShowLinkTooltips(true);
        QVERIFY(browser.showLinkTooltips());
    }

    void imagesComeOnlyFromWhatTheBrowserWasGiven()
    {
        QTemporaryDir dir;
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("red.png"));
        QVERIFY(red.save(path));

        HtmlBrowser browser;
        const QUrl given(QStringLiteral("image://given"));
        const QUrl nullImage(QStringLiteral("image://null"));
        // A null image in the map counts as not given, which is why its URL heads the refused list
        // below.
        browser.setUrlImages({{given, red}, {nullImage, QImage()}});
        QCOMPARE(browser.loadResource(QTextDocument::ImageResource, given).value<QImage>(), red);

        // The existing red.png is asked for as a file URL, a bare path and a relative name, since
        // each form could lead to the disk. /dev/zero never ends, so reading it to the end would
        // not return. The remaining entries would need the network.
        const QList<QUrl> refused {nullImage,
                                   QUrl::fromLocalFile(path),
                                   QUrl(path),
                                   QUrl(QStringLiteral("red.png")),
                                   QUrl::fromLocalFile(QStringLiteral("/dev/zero")),
                                   QUrl(QStringLiteral("/dev/zero")),
                                   QUrl(QStringLiteral("http://127.0.0.1:9/red.png")),
                                   QUrl(QStringLiteral("ftp://example.invalid/red.png"))};
        for (const QUrl& url : refused) {
            QElapsedTimer timer;
            timer.start();
            const QVariant value = browser.loadResource(QTextDocument::ImageResource, url);
            // An empty value, never none: none would let the document read
            // the file itself.
            QVERIFY2(value.isValid(), qPrintable(url.toString()));
            QVERIFY2(value.toByteArray().isEmpty(), qPrintable(url.toString()));
            // A placeholder of one pixel is tolerated here; the real picture is 8 pixels wide.
            QVERIFY(value.value<QImage>().size().width() <= 1);
            QVERIFY(timer.elapsed() < 10000);
            // The refusal does not depend on the resource type: a style sheet from the same
            // address comes back empty as well.
            QVERIFY(browser.loadResource(QTextDocument::StyleSheetResource, url).toByteArray().isEmpty());
        }

        // The program's own resources are served.
        QVERIFY(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral(":/ov/icons/copy.svg")))
                    .toByteArray()
                    .contains("<svg"));
        QVERIFY(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("qrc:/ov/icons/copy.svg")))
                    .toByteArray()
                    .contains("<svg"));

        // Through the document: the image file named in the HTML is not read;
        // at most Qt's broken-image placeholder takes its place.
        const QString device = QStringLiteral("/dev/zero");
        const QString web = QStringLiteral("http://127.0.0.1:9/red.png");
        browser.setHtml(QStringLiteral("<p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\"><img src=\"%4\"></p>")
                            .arg(path, QUrl::fromLocalFile(path).toString(), device, web));
        // Rendering the widget forces layout and painting, and with them the loading of the
        // images.
        browser.grab();
        for (const QUrl& url : {QUrl(path), QUrl::fromLocalFile(path), QUrl(device), QUrl(web)}) {
            const QImage loaded = browser.document()->resource(QTextDocument::ImageResource, url).value<QImage>();
            // One pixel square tells the placeholder from red.png, which would be 8x8.
            QCOMPARE(loaded.size(), QSize(1, 1));
        }
    }

    // The opened column says whether the desktop may receive the link. Only http, https and mailto
    // may; the signal is expected for every row.
    void linksAreReportedAndOnlyWebLinksOpened_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://example.com/page" << true;
        QTest::newRow("https") << "https://example.com/page" << true;
        QTest::newRow("mail") << "mailto:someone@example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("relative") << "other.html" << false;
        QTest::newRow("unknown scheme") << "custom:do-something" << false;
        QTest::newRow("ftp") << "ftp://example.com/file" << false;
    }

    void linksAreReportedAndOnlyWebLinksOpened()
    {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        HtmlDisplayDialog dialog(TrString(QStringLiteral("Test"), QStringLiteral("About")));
        HtmlBrowser& browser = *dialog.getTextBrowser();
        QSignalSpy clicked(&dialog, &HtmlDisplayDialog::linkClicked);
        dialog.setHtml(QStringLiteral("<p>Go <a href=\"%1\">there</a> now</p>").arg(href));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Taken after the dialog is shown, so that the later comparison sees only what the click
        // changes.
        const QString before = browser.toHtml();

        clickLink(browser, href);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toUrl(), QUrl(href));
        // For a refused link the sink must stay empty, although linkClicked was emitted once all
        // the same.
        QCOMPARE(sink.opened, opened ? QList<QUrl> {QUrl(href)} : QList<QUrl>());
        // The view never navigates.
        QVERIFY(browser.source().isEmpty());
        QCOMPARE(browser.toHtml(), before);
    }

    void htmlFromFile()
    {
        QTemporaryDir dir;
        const QString path =
            writeFile(dir, "page.html", "<p>\t%1 and %2</p>\n<p>tab\there</p>");
        HtmlDisplayDialog dialog(TrString(QStringLiteral("Test"), QStringLiteral("Help")));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Help"));
        QCOMPARE(dialog.getFrame().resizableState()->getState(), QVariant(false));
        dialog.setHtmlFromFile(path, {QStringLiteral("first\targ")});
        // The tabs of the file are gone while the tab inside the argument survives, so arguments
        // are filled in after the lines are cleaned. %2 has no argument and stays as written.
        QCOMPARE(dialog.getTextBrowser()->getHtml(), QStringLiteral("<p>first\targ and %2</p><p>tabhere</p>"));

        // A file that cannot be read clears the view; the page loaded before must not remain.
        dialog.setHtmlFromFile(dir.filePath("missing.html"), {QStringLiteral("x")});
        QCOMPARE(dialog.getTextBrowser()->getHtml(), QString());
        QCOMPARE(dialog.getTextBrowser()->toPlainText(), QString());
    }

    void errorDialogShowsTheMessageAndSubErrors()
    {
        Error error(testOpen, {QStringLiteral("scene.mrb")});
        error.appendSubError(Error(testRead, {QStringLiteral("a.png")}));
        error.appendSubError(Error(testRead, {QStringLiteral("b.png")}));

        ErrorDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Error"));
        QVERIFY(dialog.getFrame().isDialogLike());
        QCOMPARE(dialog.getFrame().resizableState()->getState(), QVariant(true));
        // exec blocks in its own event loop, so the checks and the closing are queued beforehand
        // and run once that loop starts.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QVERIFY(dialog.isVisible());
            dialog.reject();
        });
        dialog.exec(error);
        QCOMPARE(reportedErrors, QList<Error> {error});

        auto* browser = dialog.findChild<HtmlBrowser*>(QStringLiteral("errorBrowser"));
        QVERIFY(browser);
        // The sub-errors are separated by a line break, with none after the last.
        QCOMPARE(browser->getHtml(), error.subErrors().at(0).htmlErrorString() + QStringLiteral("<br>")
                                         + error.subErrors().at(1).htmlErrorString());
        QVERIFY(browser->showLinkTooltips());
        QVERIFY(!browser->openLinks());
        auto* copy = dialog.findChild<IconButton*>(QStringLiteral("copyButton"));
        QVERIFY(copy);
        QCOMPARE(copy->getIconPath(), QStringLiteral(":/ov/icons/copy.svg"));
        QVERIFY(copy->sizeHint().isValid());
        QCOMPARE(copy->toolTip(), QStringLiteral("Copy error to clipboard"));
        QVERIFY(dialog.findChild<QFrame*>(QStringLiteral("buttonFrame")));

        // The reasons show whole: the browser's lines do not wrap, and no
        // scroll bar hides the end of a short one.
        ErrorDialog narrow;
        // With the callback suppressed this dialog adds nothing to reportedErrors, which must
        // still hold one entry further down.
        narrow.setSuppressCallback(true);
        // Starts as true so that the final check fails if the browser is never found; shown and
        // longest alone would pass as 0 >= 0.
        bool scrolls = true;
        int shown = 0;
        int longest = 0;
        QTimer::singleShot(0, &narrow, [&] {
            if (auto* reasons = narrow.findChild<HtmlBrowser*>(QStringLiteral("errorBrowser"))) {
                scrolls = reasons->horizontalScrollBar()->isVisible();
                shown = reasons->viewport()->width();
                // idealWidth is fractional. Rounding up keeps the comparison strict: a text of
                // 200.3 pixels needs a viewport of 201.
                longest = int(std::ceil(reasons->document()->idealWidth()));
            }
            narrow.reject();
        });
        narrow.exec(
            Error(testOpen, QList<Error>{Error(testRead, {QStringLiteral("a picture with a longer name.png")})}));
        QVERIFY2(!scrolls && shown >= longest, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(longest)));

        ErrorDialog simple;
        simple.setSuppressCallback(true);
        QTimer::singleShot(0, &simple, &QDialog::reject);
        simple.exec(Error(testOpen, {QStringLiteral("x")}));
        // Without sub-errors there are no reasons to list, and the browser is not created at all.
        QVERIFY(!simple.findChild<HtmlBrowser*>());
        QCOMPARE(reportedErrors.size(), 1);

        ErrorDialog nothing;
        // No error was filled in and no timer is set to close the dialog, so exec has to return by
        // itself.
        QCOMPARE(nothing.exec(), 0);
    }

    void errorDialogCopiesTheWholeError()
    {
        Error error(testOpen, {QStringLiteral("scene.mrb")});
        Error read(testRead, {QStringLiteral("a.png")});
        // Nested two levels deep, so that a copy of only the message and its direct sub-errors
        // would be noticed. The deepest line is the one indented with two tabs, as checked below.
        read.appendSubError(Error(testRead, {QStringLiteral("deeper")}));
        error.appendSubError(read);
        ErrorDialog dialog;
        dialog.fill(error);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QGuiApplication::clipboard()->clear();
        dialog.findChild<IconButton*>(QStringLiteral("copyButton"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), error.errorString());
        QVERIFY(error.errorString().contains(QStringLiteral("\n\t\t")));
        QCOMPARE(QToolTip::text(), QStringLiteral("Copied to clipboard!"));

        // Emptied again, or the text from the button click would satisfy the check for the key.
        QGuiApplication::clipboard()->clear();
        // Qt offers a key as ShortcutOverride before looking for shortcuts. Accepting that event
        // claims Ctrl+C for the dialog, and the copy is already done at that point.
        QKeyEvent copyKey(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QCoreApplication::sendEvent(&dialog, &copyKey));
        QVERIFY(copyKey.isAccepted());
        QCOMPARE(QGuiApplication::clipboard()->text(), error.errorString());
        dialog.reject();
    }

    void errorArgumentsShowAsText()
    {
        Error error(testOpen, {QStringLiteral("<b>bold</b><img src=\"/dev/zero\">")});
        ErrorDialog dialog;
        dialog.fill(error);
        auto* message = dialog.findChild<RichTextLabel*>(QStringLiteral("errorMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), error.htmlMessage());
        QTextDocument shown;
        // The qualified call fetches the markup the QLabel itself holds, whereas RichTextLabel's
        // own text() returned the message it was given. Passing it through a document turns
        // escaped characters back into plain ones, so the tags of the argument must reappear as
        // literal text.
        shown.setHtml(message->QLabel::text());
        QVERIFY2(shown.toPlainText().contains(QStringLiteral("<b>bold</b><img src=\"/dev/zero\">")),
                 qPrintable(shown.toPlainText()));
    }

    void errorLinksRevealFiles()
    {
        QTemporaryDir dir;
        // The space in the name checks that the path survives being turned into a link and back.
        const QString path = writeFile(dir, "broken file.png", "x");
        Error error(testOpen, {QStringLiteral("scene.mrb")});
        error.appendSubError(Error(testRead, {path}));
        ErrorDialog dialog;
        dialog.fill(error);
        // Large enough to keep the link in view, since clickLink does not scroll to it.
        dialog.resize(600, 400);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* browser = dialog.findChild<HtmlBrowser*>(QStringLiteral("errorBrowser"));
        QVERIFY(browser);
        // The test does not assume how the dialog writes the link; it takes the first anchor found
        // and stops both loops there.
        QString href;
        for (QTextBlock block = browser->document()->begin(); block.isValid() && href.isEmpty(); block = block.next())
            for (auto it = block.begin(); !it.atEnd() && href.isEmpty(); ++it)
                href = it.fragment().charFormat().anchorHref();
        QVERIFY2(!href.isEmpty(), qPrintable(browser->toHtml()));
        clickLink(*browser, href);
        QCOMPARE(revealed.size(), 1);
        // fromUserInput takes a plain path as well as a file URL, so the comparison holds for
        // either form.
        QCOMPARE(QUrl::fromUserInput(revealed.first()).toLocalFile(), path);
        // The file goes to the explorer handler alone; it is not also opened through the desktop,
        // and the dialog stays up.
        QVERIFY(sink.opened.isEmpty());
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(TestHtmlBrowser)
#include "tst_htmlbrowser.moc"
