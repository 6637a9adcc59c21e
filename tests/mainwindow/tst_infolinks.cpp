#include "testutil_mainwindow.h"

#include "app/services/aboutdialog.h"
#include "app/services/helpdialog.h"
#include "app/services/licensedialog.h"
#include "framework/frames/htmlbrowser.h"

#include <QtTest>

#include <memory>

// The links of the help and about texts, as the window answers them.
class TestInfoLinks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void helpAboutAndLicenses();

private:
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestInfoLinks::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window);
}

void TestInfoLinks::cleanup()
{
    fixture.reset();
}

void TestInfoLinks::helpAboutAndLicenses()
{
    window->showHelp();
    auto* help = window->findChild<HelpDialog*>(QStringLiteral("help"));
    QVERIFY(help);
    QVERIFY(help->isVisible());

    // "About Mirabo" toggles the about dialog.
    const auto follow = [](HtmlDisplayDialog* dialog, const char* link) {
        emit dialog->getTextBrowser()->anchorClicked(QUrl(QString::fromLatin1(link)));
    };
    follow(help, ":/about");
    auto* about = window->findChild<AboutDialog*>(QStringLiteral("about"));
    QVERIFY(about);
    QVERIFY(about->isVisible());
    follow(help, ":/about");
    QVERIFY(!about->isVisible());
    follow(help, ":/about");
    QVERIFY(about->isVisible());

    // "Licenses" opens the licences window, and shows the same one again.
    follow(about, ":/licenses");
    auto* licenses = window->findChild<LicenseDialog*>(QStringLiteral("licenseDialog"));
    QVERIFY(licenses);
    QVERIFY(licenses->isVisible());
    licenses->hide();
    follow(about, ":/licenses");
    QCOMPARE(window->findChildren<LicenseDialog*>().size(), 1);
    QVERIFY(licenses->isVisible());

    // Asking for help again hides it.
    window->showHelp();
    QVERIFY(!help->isVisible());
}

QTEST_MAIN(TestInfoLinks)
#include "tst_infolinks.moc"
