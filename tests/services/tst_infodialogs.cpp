/*
 * Checks the about, help, licence and remembered-error dialogs by building them and reading their
 * widgets, mostly without showing a window. initTestCase sets up a settings store in a temporary
 * folder and publishes it through SettingsHandler::instance, which stays set until cleanupTestCase
 * clears it. Clicks are imitated by emitting anchorClicked, and language changes by installing
 * RenamingLanguage. Two hooks, the reveal function and the assertion callback, are swapped for
 * recorders that write to file-level variables, so the tests using them clear those variables and
 * put the old hook back. The last two tests compare the shipped licence tabs with library versions
 * and with the libraries that the built binaries name.
 */
#include "app/images/magickmodule.h"
#include "app/services/aboutdialog.h"
#include "app/services/confirmerrordialog.h"
#include "app/services/helpdialog.h"
#include "app/services/licensedialog.h"
#include "app/services/licensetabcontent.h"
#include "framework/core/error.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/timedlineedit.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTranslator>
#include <QtTest>

#include <jconfig.h>
#include <libdeflate.h>
#include <lz4.h>
#include <openssl/opensslv.h>
#include <webp/decode.h>
#include <sqlite3.h>
#include <zlib.h>


namespace {

// The single error argument fills both places of %0, the link target and the link text, so one
// path is enough to produce a clickable error.
const Error::Code infotesterr = Error::_registerErrorMessage(
    "infotesterr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Could not open <a href=\"%0\">%0</a>.")));

// Renames a few words of the information dialogs, placeholders kept.
class RenamingLanguage : public QTranslator
{
public:
    // A QTranslator with no loaded file counts as empty, and Qt sends no language change for an
    // empty one. Returning false here is what makes installTranslator reach the dialogs.
    bool isEmpty() const override { return false; }
    // The placeholder has to survive, since the caller fills it in afterwards: "Version %0"
    // becomes "Fassung %0" and then "Fassung 2.0.3". Text of a known context without the renamed
    // words comes back unchanged.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        const QString source = QString::fromUtf8(sourceText);
        const QString where = QString::fromUtf8(context);
        if (where == QLatin1String("AboutDialog"))
            return QString(source).replace(QStringLiteral("Version %0"), QStringLiteral("Fassung %0"))
                .replace(QStringLiteral("Build: %0"), QStringLiteral("Bau: %0"));
        if (where == QLatin1String("HelpDialog"))
            return QString(source).replace(QStringLiteral("Controls"), QStringLiteral("Steuerung"));
        if (where == QLatin1String("LicenseTabContent"))
            return QString(source).replace(QStringLiteral("Version: %0"), QStringLiteral("Fassung: %0"));
        // A null string tells Qt that there is no translation here, so the source text is used for
        // other contexts.
        return QString();
    }
};

// Keeps empty paragraphs as empty strings, so an index in the list is also the block number.
// aboutBlocksAndBuild depends on this when it passes the same index to blockTooltip.
QList<QString> blockTexts(HtmlBrowser* browser)
{
    QList<QString> texts;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

// Writes files below root; a name ending in "/" makes a folder.
void writeTree(const QString& root, const QHash<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        // QFile::open does not create folders, so the parent must exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // On failure this returns from the helper alone. The calling test is marked as failed but
        // carries on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
}

// Returns the raw markup of each title in tab order, so a comparison covers both the sorting and
// the styling. Each page must hold a RichTextLabel, because the result of findChild is used
// unchecked.
QStringList tabTitles(LicenseDialog& dialog)
{
    QStringList titles;
    for (int i = 0; i < dialog.tabs()->count(); ++i)
        titles << dialog.tabs()->widget(i)->findChild<RichTextLabel*>()->text();
    return titles;
}

// Looks for the name between ">" and "<", so it must fill the whole element: "abc" finds
// "<b>abc</b>" but not "<b>abcd</b>". Gives nullptr when no tab matches, which callers test before
// going on or rule out beforehand.
LicenseTabContent* tab(LicenseDialog& dialog, const QString& name)
{
    for (int i = 0; i < dialog.tabs()->count(); ++i) {
        auto* content = qobject_cast<LicenseTabContent*>(dialog.tabs()->widget(i));
        if (content && content->titleLabel()->text().contains(QStringLiteral(">%1<").arg(name)))
            return content;
    }
    return nullptr;
}

// Lives at file level because recordReveal is installed as a plain function pointer and has no
// object to store into.
QStringList revealed;
// Takes the place of ConfirmErrorDialog::revealFile, so that a click on an error link is noted
// down instead of opening anything on the desktop.
Error recordReveal(const QString& path)
{
    revealed << path;
    return Error();
}

// Collects one line per assertion, so comparing the whole string checks the number and order of
// assertions as well as their wording.
QString assertions;
void recordAssertion(const QString& text)
{
    assertions += text + QLatin1Char('\n');
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with initTestCase before and
// cleanupTestCase after them. A slot ending in _data supplies the rows for the test of the same
// name and does not run as a test itself.
class TestInfoDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void aboutBlocksAndBuild();
    void helpLinks();
    void wholeTextShows_data();
    void wholeTextShows();
    void languageChangeRetranslates();
    void rememberedErrorQuestionReturnsAtOnce();
    void errorLinkRevealsTheFile();
    void licenseTabsFromAFolder();
    void licenseTabEdges();
    void shippedLicensesNameTheLinkedVersions();
    void everyLinkedLibraryHasALicenseTab();

private:
    // Members are destroyed in reverse order, so the folder holding info.ini outlives the store,
    // and the store outlives the handler that was given a pointer to it.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
};

void TestInfoDialogs::initTestCase()
{
    // Qt resources compiled into a static library are not registered by themselves and need this
    // call before their first use.
    Q_INIT_RESOURCE(mirabo_resources);
    store = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("info.ini")));
    // The expected version lines in the about dialog tests, "Version 2.0.3" and "Fassung 2.0.3",
    // use the same number and have to change together with it.
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
}

void TestInfoDialogs::cleanupTestCase()
{
    // Cleared before the handler is destroyed, so the global pointer does not refer to a dead
    // object in between.
    SettingsHandler::instance = nullptr;
    settings.reset();
}

void TestInfoDialogs::aboutBlocksAndBuild()
{
    AboutDialog about;
    QCOMPARE(about.objectName(), QStringLiteral("about"));
    // The build id must be exactly eight lower-case hexadecimal digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(AboutDialog::buildId()).hasMatch());

    HtmlBrowser* browser = about.getTextBrowser();
    const QList<QString> blocks = blockTexts(browser);
    // value() gives an empty string for an index past the end, so a document that is too short
    // fails the comparison instead of stopping the program.
    QCOMPARE(blocks.value(0), QStringLiteral("Mirabo"));
    QCOMPARE(blocks.value(AboutDialog::VersionBlock), QStringLiteral("Version 2.0.3"));
    QVERIFY(blocks.value(2).isEmpty());
    QVERIFY(blocks.value(3).startsWith(QStringLiteral("Mirabo is a simple and lightweight image viewer")));
    QCOMPARE(blocks.value(5), QStringLiteral("Licenses"));
    QVERIFY(blocks.last().contains(QStringLiteral("Brightmoss")));
    // No address of any web host.
    QVERIFY(!browser->getHtml().contains(QStringLiteral("http")));

    // The build shows on the version line alone.
    for (int block = 0; block < blocks.size(); ++block) {
        if (block == AboutDialog::VersionBlock)
            QCOMPARE(browser->blockTooltip(block), QStringLiteral("Build: ") + AboutDialog::buildId());
        else
            QVERIFY2(browser->blockTooltip(block).isEmpty(), qPrintable(QString::number(block)));
    }

    // The licences link is left to the window.
    QSignalSpy links(&about, &HtmlDisplayDialog::linkClicked);
    // Emitting the signal directly avoids having to find the link's position on screen. The spy is
    // read straight afterwards, so the dialog has to pass the link on without waiting for the
    // event loop.
    emit browser->anchorClicked(QUrl(QStringLiteral(":/licenses")));
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().first().toUrl().path(), QStringLiteral(":/licenses"));
}

void TestInfoDialogs::helpLinks()
{
    HelpDialog help;
    QCOMPARE(help.objectName(), QStringLiteral("help"));
    const QString html = help.getTextBrowser()->getHtml();
    for (const char* control : {"Move window", "Open menu", "Select images", "Focus images", "Zoom to pointer",
                                "Pan Scene", "right click drag", "scroll click drag"})
        QVERIFY2(html.contains(QString::fromUtf8(control)), control);
    QVERIFY(html.contains(QStringLiteral("href=\":/keybinder\"")));
    QVERIFY(html.contains(QStringLiteral("href=\":/about\"")));
    QVERIFY(!html.contains(QStringLiteral("http")));
    // HTML folds runs of ordinary spaces, so this finds six separators only if the double spaces
    // are kept on purpose. toPlainText turns non-breaking spaces into ordinary ones, which lets
    // them count.
    QCOMPARE(help.getTextBrowser()->document()->toPlainText().count(QStringLiteral("  -  ")), 6);
    QVERIFY(help.getTextBrowser()->document()->toPlainText().contains(QStringLiteral("These are Mirabo's most basic controls:")));
}

void TestInfoDialogs::wholeTextShows_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("styleSheet");
    QTest::newRow("about") << "about" << QString();
    QTest::newRow("help") << "help" << QString();
    // Border and padding take 3 + 2 = 5 pixels on each side, 10 in each direction. A dialog sized
    // from the text alone would be that much too small, which the plain rows cannot show.
    QTest::newRow("about, bordered") << "about" << "QTextBrowser { border: 3px solid red; padding: 2px; }";
    QTest::newRow("help, bordered") << "help" << "QTextBrowser { border: 3px solid red; padding: 2px; }";
}

void TestInfoDialogs::wholeTextShows()
{
    // The dialogs cannot be resized: the view must take the whole text,
    // neither cutting a line's end nor needing a scroll bar.
    QFETCH(QString, dialog);
    QFETCH(QString, styleSheet);
    // Set before the dialog is built, so that its size is worked out with the border already in
    // force.
    qApp->setStyleSheet(styleSheet);
    std::unique_ptr<HtmlDisplayDialog> shown;
    if (dialog == QLatin1String("about"))
        shown = std::make_unique<AboutDialog>();
    else
        shown = std::make_unique<HelpDialog>();
    shown->show();
    // Geometry and scroll bar visibility mean something only once the window has been laid out and
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    HtmlBrowser* browser = shown->getTextBrowser();
    const QSizeF text = browser->document()->size();
    // idealWidth is the width the laid-out text really uses and may be a fraction. It is rounded
    // up because a text 400.3 wide needs 401 whole pixels.
    QVERIFY2(browser->viewport()->width() >= std::ceil(browser->document()->idealWidth()),
             qPrintable(QStringLiteral("%1 < %2").arg(browser->viewport()->width()).arg(browser->document()->idealWidth())));
    QVERIFY2(browser->viewport()->height() >= std::ceil(text.height()),
             qPrintable(QStringLiteral("%1 < %2").arg(browser->viewport()->height()).arg(text.height())));
    QVERIFY(!browser->verticalScrollBar()->isVisible());
    // The dialog goes first, so that clearing the style sheet does not restyle a live window.
    // Clearing it keeps the border out of the following tests.
    shown.reset();
    qApp->setStyleSheet(QString());
}

void TestInfoDialogs::languageChangeRetranslates()
{
    AboutDialog about;
    HelpDialog help;
    RenamingLanguage language;
    QCoreApplication::installTranslator(&language);
    // Qt posts the language change to top-level widgets, so the new text appears after events have
    // been processed. The QTRY form runs the event loop until it does or the time is up.
    QTRY_VERIFY(blockTexts(about.getTextBrowser()).contains(QStringLiteral("Fassung 2.0.3")));
    // No waiting here: the tooltip must have been renewed together with the text and must still
    // sit on the version block.
    QCOMPARE(about.getTextBrowser()->blockTooltip(AboutDialog::VersionBlock),
             QStringLiteral("Bau: ") + AboutDialog::buildId());
    QTRY_VERIFY(help.getTextBrowser()->document()->toPlainText().contains(QStringLiteral("Steuerung")));

    // Without the translator the source strings apply again, which shows that the dialog rebuilds
    // its text from the source and not from the last translation.
    QCoreApplication::removeTranslator(&language);
    QTRY_VERIFY(blockTexts(about.getTextBrowser()).contains(QStringLiteral("Version 2.0.3")));
}

void TestInfoDialogs::rememberedErrorQuestionReturnsAtOnce()
{
    Setting remember(QStringLiteral("DontAskAgain"), false, Setting::DialogChoice, Setting::NotSensitive,
                     QStringLiteral("Test"));
    // Marks the question as already answered, which is the state that execError must recognise.
    remember.set(true);
    ConfirmErrorDialog dialog(nullptr, TrString(QString(), QStringLiteral("Remove?")),
                              {ConfirmButton(TrString(QString(), QStringLiteral("Remove")), QDialog::Accepted,
                                             ConfirmButton::Primary),
                               ConfirmButton(TrString(QString(), QStringLiteral("Keep")), QDialog::Rejected,
                                             ConfirmButton::Normal)});
    // The expected 1 is QDialog::Accepted, the code of the Remove button. If the dialog opened
    // after all, the call would block here, since nothing in this test closes it.
    QCOMPARE(dialog.execError(QStringLiteral("Remove it from the list?"), Error(infotesterr, {QStringLiteral("/x")}),
                              &remember),
             1);
    QVERIFY(!dialog.isVisible());
}

void TestInfoDialogs::errorLinkRevealsTheFile()
{
    // The list is shared by the whole file, so entries from an earlier run must not reach the
    // comparison at the end.
    revealed.clear();
    const auto previous = ConfirmErrorDialog::revealFile;
    ConfirmErrorDialog::revealFile = &recordReveal;
    // The space in the name is deliberate: it shows whether the path passes through the link
    // without turning into "%20".
    const QString path = dir.filePath(QStringLiteral("my scene.mrb"));

    ConfirmErrorDialog dialog(nullptr, TrString(QString(), QStringLiteral("Remove?")),
                              {ConfirmButton(TrString(QString(), QStringLiteral("Remove")), QDialog::Accepted,
                                             ConfirmButton::Primary)});
    bool checked = false;
    // Queued before execError because that call blocks. The lambda then runs inside the dialog's
    // own event loop, while the dialog is open.
    QTimer::singleShot(0, &dialog, [&] {
        auto* browser = dialog.findChild<HtmlBrowser*>(QStringLiteral("errorBrowser"));
        QVERIFY(browser);
        QVERIFY(browser->showLinkTooltips());
        QVERIFY(!browser->openLinks());
        QCOMPARE(browser->width(), ConfirmErrorDialog::ContentWidth);
        emit browser->anchorClicked(QUrl::fromLocalFile(path));
        // The dialog stays open.
        QVERIFY(dialog.isVisible());
        // Reached only if the checks above passed. A failing check leaves just the lambda, so the
        // test looks at this flag after the dialog has closed.
        checked = true;
        // Ends the dialog's event loop and lets execError return.
        dialog.reject();
    });
    dialog.execError(QStringLiteral("Remove it from the list?"), Error(infotesterr, {path}), nullptr);
    ConfirmErrorDialog::revealFile = previous;
    QVERIFY(checked);
    QCOMPARE(revealed, QStringList({QUrl::fromLocalFile(path).toString(QUrl::DecodeReserved)}));
}

void TestInfoDialogs::licenseTabsFromAFolder()
{
    QTemporaryDir tree;
    const QString root = tree.filePath(QStringLiteral("licenses"));
    // An info file holds the version on its first line and the website on its second. The samples
    // end with a newline, without one, and with a third line that must be ignored.
    writeTree(root, {{QStringLiteral("3Dx/info"), "4.0\nhttps://3dx.example.org\n"},
                     {QStringLiteral("3Dx/LICENSE"), "three"},
                     {QStringLiteral("abc/info"), "1.0\nhttps://abc.example.org"},
                     {QStringLiteral("abc/LICENSE"), "abc"},
                     {QStringLiteral("Zed/info"), "2\nhttps://zed.example.org\nignored"},
                     {QStringLiteral("Zed/LICENSE"), "zed"}});

    LicenseDialog dialog(nullptr, root + QLatin1Char('/'));
    QCOMPARE(dialog.objectName(), QStringLiteral("licenseDialog"));
    QCOMPARE(dialog.size(), QSize(850, 550));
    // The dialog is not shown, so isVisible would be false for any child. isVisibleTo asks whether
    // the box would appear if the dialog did.
    QVERIFY(!dialog.filterLineEdit()->isVisibleTo(&dialog));
    // The order is by character code, not by alphabet: "3" (0x33) comes before "Z" (0x5A), which
    // comes before "a" (0x61).
    QCOMPARE(tabTitles(dialog), QStringList({"<b style=\"font-size: 20px\">3Dx</b>",
                                             "<b style=\"font-size: 20px\">Zed</b>",
                                             "<b style=\"font-size: 20px\">abc</b>"}));
    LicenseTabContent* zed = tab(dialog, QStringLiteral("Zed"));
    QVERIFY(zed);
    QCOMPARE(zed->versionLabel()->text(), QStringLiteral("Version: 2"));
    QCOMPARE(zed->websiteLabel()->text(), QStringLiteral("<a href=\"https://zed.example.org\">Website</a>"));
    QCOMPARE(zed->licenseText()->toPlainText(), QStringLiteral("zed"));
    QVERIFY(zed->licenseText()->isReadOnly());
    QVERIFY(zed->licenseText()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // Must be false even for a word that is both the title and the text: licence tabs do not take
    // part in filtering.
    QVERIFY(!zed->filter(QStringLiteral("zed"), {}));

    // The version label follows the language.
    RenamingLanguage language;
    QCoreApplication::installTranslator(&language);
    // The version number has to be kept apart from its label, so that "2" can be put into the new
    // wording.
    QTRY_COMPARE(zed->versionLabel()->text(), QStringLiteral("Fassung: 2"));
    QCoreApplication::removeTranslator(&language);
}

void TestInfoDialogs::licenseTabEdges()
{
    QTemporaryDir tree;
    const QString root = tree.filePath(QStringLiteral("licenses"));
    // writeTree goes through a hash, so the files are created in no fixed order. The order that
    // the test expects must therefore come from the dialog itself.
    writeTree(root, {{QStringLiteral("noinfo/COPYING"), "copying"},
                     {QStringLiteral("oneline/info"), "1.2.3"},
                     {QStringLiteral("oneline/LICENSE"), "one"},
                     {QStringLiteral("two/info"), "5\nhttps://two.example.org"},
                     {QStringLiteral("two/A-LICENSE"), "first part\n"},
                     {QStringLiteral("two/B-NOTICE"), "second part"},
                     {QStringLiteral("README"), "loose"}});

    const OvAssertCallback previous = ovassertCallback;
    // The recorder is in place just while the dialog is built, because that is when the info files
    // are read. Later assertions go to the usual callback again.
    ovassertCallback = &recordAssertion;
    assertions.clear();
    LicenseDialog dialog(nullptr, root + QLatin1Char('/'));
    ovassertCallback = previous;

    // One assertion per tab without an info file: "noinfo" and the root's.
    const QString missingInfo =
        QStringLiteral("Assert (infoFile.open(QIODevice::ReadOnly)): Failed reading embedded license data.\n");
    // Comparing the whole log also proves that the one-line info file of "oneline" raises no
    // assertion. The expected text includes the failing condition, so it must follow if that
    // condition is reworded.
    QCOMPARE(assertions, missingInfo + missingInfo);
    LicenseTabContent* noinfo = tab(dialog, QStringLiteral("noinfo"));
    QVERIFY(noinfo);
    QVERIFY(!noinfo->versionLabel());
    QVERIFY(!noinfo->websiteLabel());
    QCOMPARE(noinfo->licenseText()->toPlainText(), QStringLiteral("copying"));

    LicenseTabContent* oneline = tab(dialog, QStringLiteral("oneline"));
    QVERIFY(oneline);
    // One line is not enough: without a website line the version is not shown either, although
    // "1.2.3" is there.
    QVERIFY(!oneline->versionLabel());
    QCOMPARE(oneline->licenseText()->toPlainText(), QStringLiteral("one"));

    LicenseTabContent* two = tab(dialog, QStringLiteral("two"));
    QVERIFY(two);
    // The texts are joined in name order with nothing put between them. The line break here comes
    // from the end of A-LICENSE.
    QCOMPARE(two->licenseText()->toPlainText(), QStringLiteral("first part\nsecond part"));

    // A file directly in the root makes a tab named after the root.
    LicenseTabContent* loose = tab(dialog, QStringLiteral("licenses"));
    QVERIFY(loose);
    QCOMPARE(loose->licenseText()->toPlainText(), QStringLiteral("loose"));
}

void TestInfoDialogs::shippedLicensesNameTheLinkedVersions()
{
    LicenseDialog dialog;
    QStringList names;
    for (int i = 0; i < dialog.tabs()->count(); ++i) {
        auto* content = qobject_cast<LicenseTabContent*>(dialog.tabs()->widget(i));
        QVERIFY(content);
        // A missing label means that the info file is absent or lacks its second line, as
        // licenseTabEdges shows.
        QVERIFY2(content->versionLabel(), qPrintable(content->titleLabel()->text()));
        QVERIFY2(!content->licenseText()->toPlainText().isEmpty(), qPrintable(content->titleLabel()->text()));
        // Strips the markup from the title, so "<b>qt</b>" leaves "qt".
        names << QString(content->titleLabel()->text()).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    }
    // Compares the full list in order, so a licence folder that is added or removed needs a change
    // here too.
    QCOMPARE(names, QStringList({"icons", "imagemagick", "libdeflate", "libgomp", "libjpeg-turbo", "libpng", "libwebp",
                                 "libx11", "libxcb", "libxi", "libxkbcommon", "lz4", "opensans", "openssl", "qt",
                                 "sqlite", "zlib"}));

    // The versions the program runs with, where the library tells.
    const auto version = [&dialog](const char* name) {
        // The pointer from tab() is used unchecked. That holds because the comparison above has
        // already proved that these names exist.
        return tab(dialog, QString::fromLatin1(name))->versionLabel()->text().remove(QStringLiteral("Version: "));
    };
    QCOMPARE(version("qt"), QString::fromLatin1(qVersion()));
    QCOMPARE(version("sqlite"), QString::fromLatin1(sqlite3_libversion()));
    QCOMPARE(version("lz4"), QString::fromLatin1(LZ4_versionString()));
    QCOMPARE(version("zlib"), QString::fromLatin1(zlibVersion()));
    // The header packs the version as major * 1000000 + minor * 1000 + patch. For example, 2001005
    // gives 2, then 2001 % 1000 = 1, then 5, which reads "2.1.5".
    QCOMPARE(version("libjpeg-turbo"), QStringLiteral("%1.%2.%3")
                                           .arg(LIBJPEG_TURBO_VERSION_NUMBER / 1000000)
                                           .arg(LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000)
                                           .arg(LIBJPEG_TURBO_VERSION_NUMBER % 1000));
    const int webp = WebPGetDecoderVersion();
    // One byte per part, and the shift binds tighter than "&": 0x010302 gives 1, then 0x0103 &
    // 0xff = 3, then 2, which reads "1.3.2".
    QCOMPARE(version("libwebp"), QStringLiteral("%1.%2.%3").arg(webp >> 16).arg(webp >> 8 & 0xff).arg(webp & 0xff));
    QCOMPARE(version("libdeflate"), QStringLiteral(LIBDEFLATE_VERSION_STRING));
    QCOMPARE(version("openssl"), QStringLiteral(OPENSSL_VERSION_STR));
    // ImageMagick's own word, from the module the program opens it by.
    MagickModuleFunctions const* const magick = magickmodule::functions();
    QVERIFY(magick);
    // Tests for containment because the module's version text may hold more than the bare number.
    QVERIFY2(magick->version().contains(version("imagemagick")), qPrintable(magick->version()));
    // libgomp is part of GCC and carries its version, so the compiler building this test supplies
    // the expected value.
    QCOMPARE(version("libgomp"), QStringLiteral("%1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__));
    QCOMPARE(version("icons"), QStringLiteral("2.0.3"));
}

// A library the program links without a tab is one whose notice a binary
// distribution would leave out: the executable's dynamic section says which
// libraries those are, so a new one fails here until its notice is added.
void TestInfoDialogs::everyLinkedLibraryHasALicenseTab()
{
    // The program and the ImageMagick module it opens the first time a
    // picture needs it.
    QProcess readelf;
    // Both files go into one call, so their entries share one output and a library needed by both
    // appears twice.
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("-d"), QStringLiteral(MIRABO_EXECUTABLE), magickmodule::modulePath()});
    // A machine without the tool skips the test instead of failing it.
    if (!readelf.waitForStarted())
        QSKIP("readelf is not installed");
    QVERIFY(readelf.waitForFinished(60000));
    QCOMPARE(readelf.exitCode(), 0);
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    // Captures the name in the brackets, so "(NEEDED) Shared library: [libz.so.1]" gives
    // "libz.so.1".
    const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));

    // Library name stem (before ".so") to the tab that carries its notice.
    const QList<QPair<QRegularExpression, QString>> owners = {
        {QRegularExpression(QStringLiteral("^libQt6")), QStringLiteral("qt")},
        {QRegularExpression(QStringLiteral("^libMagick")), QStringLiteral("imagemagick")},
        {QRegularExpression(QStringLiteral("^libsqlite3$|^libmirabo_sqliterecover$")), QStringLiteral("sqlite")},
        {QRegularExpression(QStringLiteral("^liblz4$")), QStringLiteral("lz4")},
        // TurboJPEG is libjpeg-turbo's own interface, under the same notice.
        {QRegularExpression(QStringLiteral("^libturbojpeg$|^libjpeg$")), QStringLiteral("libjpeg-turbo")},
        {QRegularExpression(QStringLiteral("^libwebp$")), QStringLiteral("libwebp")},
        {QRegularExpression(QStringLiteral("^libdeflate$")), QStringLiteral("libdeflate")},
        {QRegularExpression(QStringLiteral("^libcrypto$")), QStringLiteral("openssl")},
        {QRegularExpression(QStringLiteral("^libz$")), QStringLiteral("zlib")},
        {QRegularExpression(QStringLiteral("^libpng16$")), QStringLiteral("libpng")},
        {QRegularExpression(QStringLiteral("^libgomp$")), QStringLiteral("libgomp")},
        {QRegularExpression(QStringLiteral("^libX11$")), QStringLiteral("libx11")},
        {QRegularExpression(QStringLiteral("^libXi$")), QStringLiteral("libxi")},
        {QRegularExpression(QStringLiteral("^libxcb$")), QStringLiteral("libxcb")},
        {QRegularExpression(QStringLiteral("^libxkbcommon$")), QStringLiteral("libxkbcommon")},
    };
    // The C and C++ runtime every program of the system links; their
    // licences (the GCC runtime exception, the C library's LGPL) ask for no
    // notice in a program that merely links them.
    const QRegularExpression runtime(QStringLiteral("^(libc|libm|libstdc\\+\\+|libgcc_s|ld-linux.*)$"));

    LicenseDialog dialog;
    QSet<QString> tabs;
    for (int i = 0; i < dialog.tabs()->count(); ++i) {
        auto* content = qobject_cast<LicenseTabContent*>(dialog.tabs()->widget(i));
        // Reduces titles to bare names, the form used on the right-hand side of the owners table.
        tabs.insert(QString(content->titleLabel()->text()).remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    }

    int libraries = 0;
    QStringList missing;
    for (auto match = needed.globalMatch(dynamic); match.hasNext();) {
        const QString library = match.next().captured(1);
        // "libQt6Core.so.6" becomes "libQt6Core". A name without ".so" stays whole, because left()
        // returns the full string for a negative length.
        const QString stem = library.left(library.indexOf(QStringLiteral(".so")));
        // Counted before the runtime libraries are skipped, so the total includes them as well as
        // repeated entries.
        ++libraries;
        if (runtime.match(stem).hasMatch())
            continue;
        QString owner;
        // The first matching pattern decides. Patterns without "$" cover a whole family by prefix,
        // such as "libQt6Core" and "libQt6Gui", while the others accept one exact stem.
        for (const auto& [pattern, tab] : owners) {
            if (pattern.match(stem).hasMatch()) {
                owner = tab;
                break;
            }
        }
        // Two cases count as missing: a library that no pattern knows, and one whose pattern names
        // a tab that the dialog does not have.
        if (owner.isEmpty() || !tabs.contains(owner))
            missing << library;
    }
    // Guards against an empty success: if the readelf output were not understood, nothing would be
    // found and nothing would be missing.
    QVERIFY2(libraries > 10, qPrintable(dynamic));
    // Shows that the ImageMagick dependency is in the output, so that side has been examined as
    // well.
    QVERIFY2(dynamic.contains(QStringLiteral("[libMagick++")), qPrintable(dynamic));
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no licence tab for: ") + missing.join(QStringLiteral(", "))));
}

// Supplies main() with an application object, which widgets need. The generated moc code is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestInfoDialogs)
#include "tst_infodialogs.moc"
