// The canvas toolbars make their widgets when first shown, while their
// actions, key bindings and settings are registered at the start: making
// every toolbar's widgets must change nothing that the program lists (the
// key bindings, settings and error dumps, the action registry, the key
// binder's conflicts) or stores (the settings file).

#include "testutil_mainwindow.h"

#include "app/startup/application.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/error.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/keybinder.h"
#include "framework/widgets/toolbar.h"
#include "framework/widgets/toolbarbutton.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Everything listed or stored that the toolbars could touch, as text.
struct Listing
{
    QString keybindings;
    QString settings;
    QString errors;
    QStringList actions;
    QStringList stored;
};

Listing list(MainWindow* window, const WindowSettingsStore& store)
{
    Listing listing;
    listing.keybindings = window->getKeyBinder()->keybindingsToJson();
    QJsonObject pages;
    const QMap<QString, CustomizeSettings*>& settingsPages = window->getSettingsPages();
    for (auto it = settingsPages.cbegin(); it != settingsPages.cend(); ++it)
        pages.insert(it.key(), QJsonDocument::fromJson(it.value()->settingsToJson().toUtf8()).object());
    listing.settings = QString::fromUtf8(QJsonDocument(pages).toJson(QJsonDocument::Indented));
    listing.errors = Error::errorMessagesToJson();

    const QMap<QString, QList<QAction*>> actions = ActionHandler::instance->getActions();
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        for (QAction* entry : it.value()) {
            QString line = it.key();
            if (const auto* action = qobject_cast<Action*>(entry)) {
                line += QLatin1Char('|') + action->getCategory().sourceText() + QLatin1Char('|')
                    + QString::number(int(action->getActionFlags()));
                for (const ActionBinding& binding : action->getBindings())
                    line += QLatin1Char('|') + binding.toString();
                // Key bindings that depend on the window reach the action
                // through its parents.
                line += action->parent() && window->isAncestorOf(qobject_cast<QWidget*>(action->parent()))
                    ? QStringLiteral("|in window")
                    : QString();
            }
            listing.actions.append(line);
        }
    }

    for (auto it = store.values.cbegin(); it != store.values.cend(); ++it)
        listing.stored.append(it.key() + QLatin1Char('=') + it.value().toString());
    listing.stored.sort();
    return listing;
}

} // namespace

class TestToolbarWidgets : public QObject
{
    Q_OBJECT

private slots:
    void makingTheWidgetsChangesNoListing();
};

void TestToolbarWidgets::makingTheWidgetsChangesNoListing()
{
    MainWindowFixture fixture;
    MainWindow* window = fixture.start();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The window is shown; the canvas toolbars hold no widget of their row.
    const QList<Toolbar*> toolbars = window->findChildren<Toolbar*>();
    QVERIFY(toolbars.size() >= 6);
    int unmade = 0;
    for (Toolbar* toolbar : toolbars) {
        if (toolbar->isVisible() || toolbar->isContentBuilt())
            continue;
        ++unmade;
        const QString name = QString::fromLatin1(toolbar->metaObject()->className());
        QVERIFY2(!toolbar->frame(), qPrintable(name));
        QVERIFY2(toolbar->findChildren<ToolbarButton*>().isEmpty(), qPrintable(name));
        QVERIFY2(toolbar->overflowAction(), qPrintable(name));
    }
    QVERIFY(unmade >= 6);

    const Listing before = list(window, fixture.settingsStore);
    // The key binder warns of a binding conflict as an action registers.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("KeyBinder")));
    for (Toolbar* toolbar : toolbars)
        toolbar->ensureContent();
    QCoreApplication::processEvents();
    for (Toolbar* toolbar : toolbars) {
        QVERIFY(toolbar->isContentBuilt());
        QVERIFY(toolbar->moreButton());
    }
    const Listing after = list(window, fixture.settingsStore);

    QCOMPARE(after.keybindings, before.keybindings);
    QCOMPARE(after.settings, before.settings);
    QCOMPARE(after.errors, before.errors);
    QCOMPARE(after.actions, before.actions);
    QCOMPARE(after.stored, before.stored);
    QVERIFY(!before.keybindings.isEmpty());
}

QTEST_MAIN(TestToolbarWidgets)
#include "tst_toolbarwidgets.moc"
