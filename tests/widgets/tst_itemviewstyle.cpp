// Every widget that shows its rows through an ItemViewDelegate declares the
// delegate's style properties for the style sheet (a delegate is no widget,
// so the sheet cannot reach it) and hands them on. Whichever way a value is
// set, the delegate that draws with it must end up holding it.

#include "app/files/savefileloader.h"
#include "app/saveload/autosaverecoverydialog.h"
#include "app/saveload/relinkdialog.h"
#include "app/saveload/relinktabledelegate.h"
#include "app/startup/localserver.h"
#include "app/toolbars/graphicsitemtreeview.h"
#include "framework/customize/keybinder.h"
#include "framework/customize/keybinderitemviewdelegate.h"
#include "framework/frames/commandpalette.h"
#include "framework/widgets/treeview.h"
#include "tests/view/testutil_view.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

namespace {

// A new kind needs a case in make() and an entry in the list of valuesReachTheDelegate_data().
enum class Owner { KeyBinder, CommandPalette, AutoSaveRecoveryDialog, RelinkDialog, GraphicsItemTreeView };
// Untouched expects a property's ownDefault; the other two expect its value.
enum class Way { Untouched, StyleSheet, SetProperty };

struct StyleValue
{
    // Serves both as the name for property() and setProperty() and, behind "qproperty-", as the
    // name in the sheet.
    const char* name;
    QVariant value;
    QString sheetValue;
    QVariant ownDefault; // what the widgets start with
};

// The twelve values, each unlike its default, and how a sheet writes it.
QList<StyleValue> styleValues()
{
    // The test values also differ from one another, so handing one property on under another's
    // name is noticed. The invalid QColor() stands for a colour that nobody has set.
    return {
        {"buttonColor", QColor(0x10, 0x20, 0x30), QStringLiteral("#102030"), QColor()},
        {"buttonHoverColor", QColor(0x11, 0x21, 0x31), QStringLiteral("#112131"), QColor()},
        {"buttonHoverBackgroundColor", QColor(0x12, 0x22, 0x32), QStringLiteral("#122232"), QColor()},
        {"hoverColor", QColor(0x13, 0x23, 0x33), QStringLiteral("#132333"), QColor()},
        {"textHoverColor", QColor(0x14, 0x24, 0x34), QStringLiteral("#142434"), QColor()},
        {"textSelectedColor", QColor(0x15, 0x25, 0x35), QStringLiteral("#152535"), QColor()},
        {"buttonBorderRadius", 7, QStringLiteral("7"), 0},
        {"buttonPadding", QSize(3, 9), QStringLiteral("3px 9px"), QSize(8, 4)},
        {"rowPadding", 11, QStringLiteral("11"), 20},
        {"rowMinHeight", 41, QStringLiteral("41"), 30},
        {"columnSpacing", 13, QStringLiteral("13"), 5},
        {"iconPadding", 2, QStringLiteral("2"), 6},
    };
}

} // namespace

// Lets addColumn and QFETCH carry the enums. The macro has to stand at global scope, outside the
// namespace above.
Q_DECLARE_METATYPE(Owner)
Q_DECLARE_METATYPE(Way)

class TestItemViewStyle : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, so no widget or store state carries over. The pool and the
    // fixture's store come first because the loader and the server are built on them.
    void init()
    {
        f = std::make_unique<ViewFixture>();
        pool = std::make_unique<QThreadPool>();
        loader = std::make_unique<SaveFileLoader>(*pool, f->store);
        server = std::make_unique<LocalServer>(*pool);
    }

    // Runs after every data row, a failed one included. The widget goes first, as it may still
    // refer to the objects below it, which then go in the reverse order of init().
    void cleanup()
    {
        owner.reset();
        // The path is set for the recovery dialog alone. Exchanging it for an empty string keeps
        // the next row from removing the file again.
        if (!leftoverPath.isEmpty())
            QFile::remove(std::exchange(leftoverPath, QString()));
        server.reset();
        loader.reset();
        pool.reset();
        f.reset();
    }

    void valuesReachTheDelegate_data()
    {
        QTest::addColumn<Owner>("kind");
        QTest::addColumn<Way>("way");
        const QList<std::pair<const char*, Owner>> owners = {
            {"KeyBinder", Owner::KeyBinder},
            {"CommandPalette", Owner::CommandPalette},
            {"AutoSaveRecoveryDialog", Owner::AutoSaveRecoveryDialog},
            {"RelinkDialog", Owner::RelinkDialog},
            {"GraphicsItemTreeView", Owner::GraphicsItemTreeView},
        };
        // Five widgets in three ways make fifteen rows.
        for (const auto& [name, kind] : owners) {
            QTest::addRow("%s, defaults", name) << kind << Way::Untouched;
            QTest::addRow("%s, style sheet", name) << kind << Way::StyleSheet;
            QTest::addRow("%s, setProperty", name) << kind << Way::SetProperty;
        }
    }

    // Sets the values in one of the ways, lets the widget hand them over, then compares the widget
    // and its delegate separately, which tells a value that was never set from one that was not
    // passed on.
    void valuesReachTheDelegate()
    {
        QFETCH(Owner, kind);
        QFETCH(Way, way);
        QObject* delegate = make(kind);
        // make() returns null when the autosave file cannot be written.
        QVERIFY(owner && delegate);
        const QList<StyleValue> values = styleValues();

        if (way == Way::StyleSheet) {
            QString rules;
            // Builds one declaration per property, such as "qproperty-rowPadding: 11; ".
            for (const StyleValue& v : values)
                rules += QStringLiteral("qproperty-%1: %2; ").arg(QLatin1String(v.name), v.sheetValue);
            // The class name serves as the type selector, so the same code fits whichever widget
            // was made.
            const QLatin1String selector(owner->metaObject()->className());
            owner->setStyleSheet(QStringLiteral("%1 { %2}").arg(selector, rules));
        }
        // Qt applies qproperty values when a widget is polished, which otherwise waits until it is
        // shown. The setProperty values come after this point, so they test a change to a widget
        // that is already polished.
        owner->ensurePolished();
        if (way == Way::SetProperty) {
            // setProperty returns false for a name the class has not declared, so a missing
            // declaration fails here under its name.
            for (const StyleValue& v : values)
                QVERIFY2(owner->setProperty(v.name, v.value), v.name);
        }
        handOver();

        for (const StyleValue& v : values) {
            const QVariant expected = way == Way::Untouched ? v.ownDefault : v.value;
            // Checked first, so a value the widget itself lacks is not blamed on the delegate.
            QCOMPARE(owner->property(v.name), expected);
            QVERIFY2(delegate->property(v.name) == expected,
                     qPrintable(QStringLiteral("%1: %2 instead of %3")
                                    .arg(QLatin1String(v.name), delegate->property(v.name).toString(),
                                         expected.toString())));
        }
    }

private:
    // Makes the widget; returns the delegate it draws its rows with.
    QObject* make(Owner kind)
    {
        // Reset on each call, or a row after the palette's would call show() on a palette that is
        // already deleted.
        handOver = [] {};
        switch (kind) {
        case Owner::KeyBinder: {
            auto* binder = new KeyBinder();
            // The widget goes into owner at once, so cleanup() deletes it however the test ends.
            owner.reset(binder);
            return binder->getDelegate();
        }
        case Owner::CommandPalette: {
            auto* palette = new CommandPalette(&f->container);
            owner.reset(palette);
            // The palette hands its values on each time it opens.
            handOver = [palette] { palette->show(); };
            return palette->listView()->itemDelegate();
        }
        case Owner::AutoSaveRecoveryDialog: {
            // The dialog builds its table only for a leftover autosave: one
            // of an instance that is gone, which the stand-in store cannot
            // read.
            QDir().mkpath(server->getTempFolderPath());
            // The path is stored before the file is opened, so cleanup() knows it even if a later
            // step fails.
            leftoverPath = server->getTempFolderPath() + QStringLiteral("/%1_AutoSave.mrb").arg(QString(32, u'b'));
            QFile leftover(leftoverPath);
            if (!leftover.open(QIODevice::WriteOnly))
                return nullptr;
            // The file has to exist by now, because the table depends on the dialog finding it.
            auto* dialog = new AutoSaveRecoveryDialog(*server, f->store);
            owner.reset(dialog);
            return dialog->getTable()->itemDelegate();
        }
        case Owner::RelinkDialog: {
            auto* dialog = new RelinkDialog(nullptr);
            owner.reset(dialog);
            return dialog->getDelegate();
        }
        case Owner::GraphicsItemTreeView: {
            // Takes references to the fixture's objects and to the loader, which therefore have to
            // outlive the panel.
            auto* panel = new GraphicsItemTreeView(&f->container, *f->view, *f->scene, f->commands, *loader,
                                                   f->store, *f->toasts);
            owner.reset(panel);
            return panel->itemDelegate();
        }
        }
        return nullptr;
    }

    // Members are destroyed from the bottom up, which matches the order in cleanup().
    std::unique_ptr<ViewFixture> f;
    std::unique_ptr<QThreadPool> pool;
    std::unique_ptr<SaveFileLoader> loader;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<QWidget> owner;
    QString leftoverPath;
    // What the test calls between setting the values and comparing them; it does nothing except
    // for the palette.
    std::function<void()> handOver;
};

QTEST_MAIN(TestItemViewStyle)
#include "tst_itemviewstyle.moc"
