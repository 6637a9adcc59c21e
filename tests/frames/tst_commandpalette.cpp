/*
 * Opens a CommandPalette over a small window and checks what it lists, how it filters and colours
 * rows, and how keys run or close it. init() builds a fresh registry, window and palette before
 * each test, and cleanup() takes them down in the opposite order. A test calls show(), then reads
 * the proxy model's rows and roles or sends keys to the filter edit, which has to pass them on to
 * the list. Actions that run leave their names in one shared list. The palette's own frame
 * registers actions too, so whole listings are compared through shownNames(), which skips those
 * rows.
 */
#include "testutil_frames.h"

#include "framework/actions/action.h"
#include "framework/frames/commandpalette.h"
#include "framework/frames/commandpalettemodel.h"
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/treeview.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// init() sets this as the palette's disabledColor property, so foreground roles can be compared
// with an exact value.
const QColor grey(128, 128, 128);

// Decodes UTF-8 because one test passes a name with a letter outside ASCII.
TrString text(const char* source)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(source));
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each; a slot
// ending in _data supplies the rows for the test of the same name.
class TestCommandPalette : public QObject
{
    Q_OBJECT

private:
    // Created before the window and destroyed after it, so the handler is there for as long as the
    // actions made for that window.
    std::unique_ptr<ActionRegistry> registry;
    std::unique_ptr<QWidget> window;
    // Built on the window, and cleanup() resets only the window, so the pointer must not be used
    // between cleanup() and the next init().
    CommandPalette* palette = nullptr;
    // Every user action made by the fixture, by name.
    QHash<QString, Action*> actions;
    // Holds internal names in the order the actions ran, so "Select All" and not the displayed
    // "Select all".
    QStringList triggered;

    // The name is the key in the registry and in the actions hash, while the display name is what
    // the list shows. Look up actions with the first and rows with the second. A second call with
    // the same name replaces the entry in the hash.
    Action* addAction(const QString& name, const char* displayName, QKeySequence keys = {},
                      Action::ActionFlags flags = Action::UserAction,
                      ActionBinding::Type type = ActionBinding::Trigger)
    {
        Action* action = registry->handler->createAction(name, text(displayName), window.get(),
                                                         ActionBinding(keys, type), {}, flags);
        // A failed QCOMPARE returns from the lambda before the append, so a run with the wrong
        // trigger source also goes missing from the list.
        connect(action, &QAction::triggered, this, [this, action] {
            QCOMPARE(action->getTriggerSource(), Action::Other);
            triggered.append(action->getName());
        });
        actions.insert(name, action);
        return action;
    }

    // The names the list shows of the fixture's actions, top to bottom (the
    // palette's own frame registers a few more).
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < palette->proxyModel()->rowCount(); ++row) {
            const QModelIndex index = palette->proxyModel()->index(row, 0);
            // Compares pointers, so an action that a test creates directly through the handler
            // stays invisible here until the test inserts it into the hash.
            if (actions.values().contains(index.data(CommandPalette::ActionRole).value<Action*>()))
                names.append(index.data().toString());
        }
        return names;
    }

    // Empty when no row is current, since an invalid index has no data.
    QString currentName() const { return palette->listView()->currentIndex().data().toString(); }

    // Counts rows of the whole proxy model, the palette's own actions included, so it does not
    // index into shownNames(). It is -1 when no row is current.
    int currentRow() const { return palette->listView()->currentIndex().row(); }

    // Searches column 0 from the top and stops at the first hit. The match is on the whole display
    // name, so "Undo" does not find "Undo history". The result is an invalid index when the filter
    // has dropped the row.
    QModelIndex rowOf(const QString& name) const
    {
        const QModelIndexList found = palette->proxyModel()->match(palette->proxyModel()->index(0, 0),
                                                                   Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

private slots:
    void init()
    {
        registry = std::make_unique<ActionRegistry>();
        window = std::make_unique<QWidget>();
        // A fixed place and size, because one test compares the palette's centre with the
        // window's.
        window->setGeometry(100, 100, 800, 600);
        window->show();
        // The four are added in an order that differs from the alphabetical one, so a list that
        // merely kept the order of creation would fail.
        addAction(QStringLiteral("Undo"), "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z));
        addAction(QStringLiteral("Redo"), "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        addAction(QStringLiteral("Undo History"), "Undo history");
        addAction(QStringLiteral("Select All"), "Select all", QKeySequence(Qt::CTRL | Qt::Key_A));
        palette = new CommandPalette(window.get());
        palette->setProperty("disabledColor", grey);
        // One test object serves the whole run, so names left by the previous test have to go.
        triggered.clear();
    }

    void cleanup()
    {
        // The window goes before the registry it was used with. The hash holds plain pointers that
        // may dangle from here on, so it is emptied right after.
        window.reset();
        actions.clear();
        registry.reset();
    }

    void listsUserActionsOnly()
    {
        // None of these three may be listed. The first is a plain user action like those of the
        // fixture and is still left out; the second carries AllowEmptyBinding, the third lacks
        // UserAction.
        addAction(QStringLiteral("Command Palette"), "Command palette", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        addAction(QStringLiteral("Free Binding"), "Free binding", {}, Action::UserAction | Action::AllowEmptyBinding);
        addAction(QStringLiteral("Internal"), "Internal", {}, {});
        // Of several actions under one name, the first stands for all, unless
        // it cannot run and a later one can.
        Action* second = registry->handler->createAction(QStringLiteral("Undo"), text("Second undo"), window.get(),
                                                         ActionBinding(ActionBinding::Trigger), {},
                                                         Action::UserAction);
        // Kept under its display name because the key "Undo" is taken; without an entry
        // shownNames() would skip its row.
        actions.insert(QStringLiteral("Second undo"), second);
        palette->show();
        QCOMPARE(shownNames(), (QStringList {"Redo", "Select all", "Undo", "Undo history"}));
        // With the first "Undo" disabled, the later action takes over the row, and its own name
        // moves it up between "Redo" and "Select all".
        actions.value(QStringLiteral("Undo"))->setForceDisabled(true);
        palette->show();
        QCOMPARE(shownNames(), (QStringList {"Redo", "Second undo", "Select all", "Undo history"}));
        // Now neither can run, so the first one stands for the name again and its row is shown as
        // disabled.
        second->setForceDisabled(true);
        palette->show();
        QCOMPARE(shownNames(), (QStringList {"Redo", "Select all", "Undo", "Undo history"}));
        QVERIFY(rowOf(QStringLiteral("Undo")).data(CommandPalette::DisabledRole).toBool());
        actions.value(QStringLiteral("Undo"))->setForceDisabled(false);

        // Rows follow the registry at every opening.
        addAction(QStringLiteral("About"), "About");
        palette->show();
        QCOMPARE(shownNames(), (QStringList {"About", "Redo", "Select all", "Undo", "Undo history"}));
        QCOMPARE(rowOf("Select all").siblingAtColumn(1).data().toString(),
                 actions.value(QStringLiteral("Select All"))->getShortcutString());
        // Two empty strings would also pass the comparison above, so the shortcut text must be
        // there at all.
        QVERIFY(!rowOf("Select all").siblingAtColumn(1).data().toString().isEmpty());
        QVERIFY(palette->isVisible());
        QCOMPARE(palette->size(), QSize(500, 300));
        // QRect::center() rounds down: (100 + 899) / 2 = 499 across and (100 + 699) / 2 = 399
        // down. A palette of 500 by 300 meets both only with its top left corner at 250, 250.
        QCOMPARE(palette->geometry().center(), window->geometry().center());
    }

    void order_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty filter: by name") << "" << QStringList {"Redo", "Select all", "Undo", "Undo history"};
        QTest::newRow("best score first, misses dropped") << "un" << QStringList {"Undo", "Undo history"};
        QTest::newRow("any case, one letter missing") << "REDxO" << QStringList {"Redo"};
        QTest::newRow("words in any order") << "all sel" << QStringList {"Select all"};
        QTest::newRow("no match") << "qqq" << QStringList();
    }

    void order()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        palette->show(filter);
        QCOMPARE(palette->filterEdit()->text(), filter);
        QCOMPARE(shownNames(), expected);
        // Without a filter the palette's own actions are listed as well and may sort before
        // "Redo", so the name of the first row is not predictable then.
        if (!filter.isEmpty() && !expected.isEmpty()) {
            QCOMPARE(currentRow(), 0);
            QCOMPARE(currentName(), expected.first());
        }
    }

    void highlightsMatchedCharacters()
    {
        // A two-byte letter lies before the second word's match.
        addAction(QStringLiteral("Zoom"), "Zoom to öffnen");
        palette->show(QStringLiteral("zoom nen"));
        const QModelIndex row = rowOf(QStringLiteral("Zoom to öffnen"));
        QVERIFY(row.isValid());
        const auto positions = row.data(CommandPalette::HighlightRole).value<std::vector<int>>();
        // Positions count characters, not bytes. The "ö" is character 8, the two f's are 9 and 10,
        // so "nen" lies at 11 to 13; counted in UTF-8 bytes it would start at 12. The 4 is the
        // space after "Zoom".
        QCOMPARE(QList<int>(positions.begin(), positions.end()), (QList<int> {0, 1, 2, 3, 4, 11, 12, 13}));
        QVERIFY(row.data(CommandPalette::ScoreRole).toInt() > 0);

        // Without a filter nothing is scored or highlighted.
        palette->filterEdit()->clear();
        QVERIFY(!rowOf(QStringLiteral("Zoom to öffnen")).data(CommandPalette::HighlightRole).isValid());
        QVERIFY(!rowOf(QStringLiteral("Zoom to öffnen")).data(CommandPalette::ScoreRole).isValid());
    }

    void disabledRows_data()
    {
        QTest::addColumn<bool>("continuous");
        // There are two ways to a row that cannot run: the action itself is disabled, or it is
        // enabled but its first binding is continuous.
        QTest::newRow("disabled action") << false;
        QTest::newRow("continuous first binding") << true;
    }

    void disabledRows()
    {
        QFETCH(bool, continuous);
        Action* action = addAction(QStringLiteral("Pan"), "Pan canvas", QKeySequence(Qt::Key_H), Action::UserAction,
                                   continuous ? ActionBinding::Continuous : ActionBinding::Trigger);
        // The continuous action is left enabled, so its binding type alone has to grey the row.
        if (!continuous)
            action->setForceDisabled(true);
        palette->show(QStringLiteral("pan"));
        QCOMPARE(shownNames(), QStringList {"Pan canvas"});
        const QModelIndex row = palette->proxyModel()->index(0, 0);
        for (const QModelIndex& cell : {row, row.siblingAtColumn(1)}) {
            QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), grey);
            QVERIFY(cell.data(CommandPalette::DisabledRole).toBool());
        }

        QTest::keyClick(palette->filterEdit(), Qt::Key_Return);
        // Calls trigger() directly as well, so the refusal is checked there too, whatever the key
        // handling does with a disabled row.
        palette->trigger(row);
        QVERIFY(triggered.isEmpty());
        QVERIFY(palette->isVisible());

        // An enabled row greys only its shortcut.
        palette->show(QStringLiteral("undo"));
        // "Undo" scores better than "Undo history" and therefore comes first.
        const QModelIndex undo = palette->proxyModel()->index(0, 0);
        QVERIFY(!undo.data(Qt::ForegroundRole).isValid());
        QVERIFY(!undo.data(CommandPalette::DisabledRole).toBool());
        QCOMPARE(undo.siblingAtColumn(1).data(Qt::ForegroundRole).value<QColor>(), grey);
    }

    // The grey comes from the theme's style sheet, which reaches the palette
    // when it is first polished: already on its first opening (in the Light
    // preset the text's own colour is black, and a row without the grey
    // looks as if it could run).
    void disabledGreyOfTheStyleOnFirstShow()
    {
        Action* action = addAction(QStringLiteral("Pan"), "Pan canvas", QKeySequence(Qt::Key_H));
        action->setForceDisabled(true);
        // 0x70 is 112, so this equals the #707070 of the sheet below and differs from the 128 set
        // by init(). A row still at 128 would show that its colour was read before the style
        // arrived.
        const QColor light(112, 112, 112);
        palette->setStyleSheet(QStringLiteral("CommandPalette { qproperty-disabledColor: #707070; }"));
        palette->show(QStringLiteral("pan"));
        const QModelIndex row = palette->proxyModel()->index(0, 0);
        QCOMPARE(row.data(Qt::ForegroundRole).value<QColor>(), light);
        QCOMPARE(row.siblingAtColumn(1).data(Qt::ForegroundRole).value<QColor>(), light);
    }

    void selectedShortcutReadsOnTheSelection()
    {
        // Grey keys on the selection colour cannot be read: the selected
        // row's keys take the selected text colour, the others stay muted.
        const QColor selectedText(250, 250, 250);
        palette->setProperty("textSelectedColor", selectedText);
        // Disabled before the opening for the last check; its row keeps its place in the list.
        actions.value(QStringLiteral("Redo"))->setForceDisabled(true);
        palette->show();
        QCOMPARE(shownNames(), (QStringList {"Redo", "Select all", "Undo", "Undo history"}));
        // Looks the row up and reads its colour anew at each call, because the answer changes with
        // the current row.
        const auto keysColour = [this](const QString& name) {
            return rowOf(name).siblingAtColumn(1).data(Qt::ForegroundRole).value<QColor>();
        };
        palette->listView()->setCurrentIndex(rowOf(QStringLiteral("Select all")));
        QCOMPARE(keysColour(QStringLiteral("Select all")), selectedText);
        QCOMPARE(keysColour(QStringLiteral("Undo")), grey);

        palette->listView()->setCurrentIndex(rowOf(QStringLiteral("Undo")));
        QCOMPARE(keysColour(QStringLiteral("Undo")), selectedText);
        QCOMPARE(keysColour(QStringLiteral("Select all")), grey);

        // A disabled row stays grey, selected or not.
        palette->listView()->setCurrentIndex(rowOf(QStringLiteral("Redo")));
        QCOMPARE(keysColour(QStringLiteral("Redo")), grey);
        QCOMPARE(keysColour(QStringLiteral("Undo")), grey);
    }

    void returnRunsTheCurrentRowOnce()
    {
        palette->show(QStringLiteral("undo"));
        QTest::keyClick(palette->filterEdit(), Qt::Key_Return);
        // Comparing the whole list also proves that one key press ran the action just once.
        QCOMPARE(triggered, QStringList {"Undo"});
        QVERIFY(!palette->isVisible());

        // Enter on the keypad, and activating a row with the mouse, do the same.
        palette->show(QStringLiteral("redo"));
        QTest::keyClick(palette->filterEdit(), Qt::Key_Enter, Qt::KeypadModifier);
        palette->show(QStringLiteral("select"));
        // Emitting the signal avoids depending on whether the platform activates rows by a single
        // or a double click.
        emit palette->listView()->activated(palette->proxyModel()->index(0, 0));
        QCOMPARE(triggered, (QStringList {"Undo", "Redo", "Select All"}));

        // A cell without an action runs nothing.
        palette->show(QStringLiteral("undo"));
        // Column 1 is the shortcut cell of a row that could run, so the refusal comes from the
        // cell and not from the action.
        palette->trigger(palette->proxyModel()->index(0, 1));
        QCOMPARE(triggered.size(), 3);
    }

    void returnWithoutRowsDoesNothing()
    {
        palette->show(QStringLiteral("qqq"));
        QTest::keyClick(palette->filterEdit(), Qt::Key_Return);
        QVERIFY(triggered.isEmpty());
        QVERIFY(palette->isVisible());
    }

    void keys()
    {
        palette->show();
        QCOMPARE(currentRow(), 0);
        // The arrow keys go to the filter edit, which keeps the focus, yet they must move the
        // current row of the list.
        QTest::keyClick(palette->filterEdit(), Qt::Key_Down);
        QTest::keyClick(palette->filterEdit(), Qt::Key_Down);
        QCOMPARE(currentRow(), 2);
        QTest::keyClick(palette->filterEdit(), Qt::Key_Up);
        QCOMPARE(currentRow(), 1);
        // Other keys type into the filter.
        QTest::keyClicks(palette->filterEdit(), QStringLiteral("re"));
        QCOMPARE(palette->filterEdit()->text(), QStringLiteral("re"));
        QTest::keyClick(palette->filterEdit(), Qt::Key_Escape);
        QVERIFY(!palette->isVisible());
        QVERIFY(triggered.isEmpty());
    }

    void closingGivesTheKeyboardBack()
    {
        window->activateWindow();
        // Activation is up to the window system and arrives later, so it is waited for; hiding
        // takes effect at once and is checked directly.
        QTRY_VERIFY(window->isActiveWindow());
        palette->show(QStringLiteral("u"));
        QTRY_VERIFY(palette->isActiveWindow());
        QTest::keyClick(palette->filterEdit(), Qt::Key_Escape);
        QVERIFY(palette->isHidden());
        QTRY_VERIFY(window->isActiveWindow());
    }

    void reopening()
    {
        palette->show(QStringLiteral("o"));
        const int rows = palette->proxyModel()->rowCount();
        // Two steps down from row 0 must land on row 2, which needs at least three rows. "Redo",
        // "Undo" and "Undo history" all contain an "o".
        QVERIFY(rows >= 3);
        QTest::keyClick(palette->filterEdit(), Qt::Key_Down);
        QTest::keyClick(palette->filterEdit(), Qt::Key_Down);
        palette->hide();

        // An empty text keeps the filter, selected, and the row number.
        palette->show(QString());
        QCOMPARE(palette->filterEdit()->text(), QStringLiteral("o"));
        QCOMPARE(palette->filterEdit()->selectedText(), QStringLiteral("o"));
        QCOMPARE(palette->proxyModel()->rowCount(), rows);
        QCOMPARE(currentRow(), 2);

        // Text typed on the canvas replaces the filter, also when it is the same.
        palette->show(QStringLiteral("s"));
        QCOMPARE(palette->filterEdit()->text(), QStringLiteral("s"));
        palette->show(QStringLiteral("s"));
        // The letter may stand anywhere in the name: "Undo history" has its "s" in the second
        // word.
        QCOMPARE(shownNames(), (QStringList {"Select all", "Undo history"}));
        QVERIFY(!palette->filterEdit()->hasSelectedText());
        // Typing goes on after the canvas's letter.
        QTest::keyClicks(palette->filterEdit(), QStringLiteral("el"));
        QCOMPARE(palette->filterEdit()->text(), QStringLiteral("sel"));
    }

    void toolTipOnlyWithDescription()
    {
        actions.value(QStringLiteral("Undo"))->setDescription(text("Undo the last change."));
        palette->show();
        // The tool tip is markup put together from the display name and the description; without a
        // description the role gives no value.
        QCOMPARE(rowOf(QStringLiteral("Undo")).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("<b>Undo</b><p>Undo the last change.</p>"));
        QVERIFY(!rowOf(QStringLiteral("Redo")).data(Qt::ToolTipRole).isValid());
    }

    void styleReachesTheDelegate()
    {
        // The sheet names properties of the palette, while the checks read them from the list's
        // delegate, so the palette has to hand them on.
        palette->setStyleSheet(QStringLiteral("CommandPalette { qproperty-columnSpacing: 9; "
                                              "qproperty-textSelectedColor: #123456; }"));
        palette->show();
        QObject* delegate = palette->listView()->itemDelegate();
        QCOMPARE(delegate->property("columnSpacing").toInt(), 9);
        QCOMPARE(delegate->property("textSelectedColor").value<QColor>(), QColor(0x12, 0x34, 0x56));
        // Not named in the sheet, so it must keep its value of 20.
        QCOMPARE(delegate->property("rowPadding").toInt(), 20);
    }

    void longBindingShownWhole_data()
    {
        QTest::addColumn<QFont>("font");
        // Where this family is not installed Qt picks a substitute, so the row still runs, at 13
        // pixels.
        QFont program(QStringLiteral("Open Sans"));
        program.setPixelSize(13);
        QTest::newRow("default font") << QFont();
        // The program's own font and size: there the ink of the longest
        // binding was narrower than its advance, and its end was cut.
        QTest::newRow("program font") << program;
    }

    // The binding column is sized to its contents and must show the longest
    // binding without an ellipsis.
    void longBindingShownWhole()
    {
        QFETCH(QFont, font);
        Action* about = addAction(QStringLiteral("About"), "About");
        // Three modifiers, a key and a mouse button make a longer text than the fixture's other
        // bindings have.
        about->setBinding(ActionBinding(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F9), Qt::LeftButton,
                                        ActionBinding::WindowShortcut, ActionBinding::Trigger),
                          0);
        TreeView* list = palette->listView();
        // Set before the opening, so that the column is measured with this font.
        list->setFont(font);
        palette->show();
        const QModelIndex binding = rowOf(QStringLiteral("About")).siblingAtColumn(1);
        const QString text = binding.data().toString();
        // Makes sure the text ends in the part that a cut would remove first.
        QVERIFY(text.endsWith(QLatin1String("F9")));
        auto* delegate = qobject_cast<ItemViewDelegate*>(list->itemDelegate());
        QVERIFY(delegate);
        // Rebuilds what the delegate would draw: the cell's rectangle, adjusted by the delegate,
        // is split into label fragments whose texts are joined. If the label did not fit, the
        // joined text would differ from the binding.
        const auto shown = [&] {
            QStyleOptionViewItem option;
            option.rect = list->visualRect(binding);
            delegate->adjustOptionRect(option, binding);
            const QFont used = list->font();
            QFont emphasis = used;
            emphasis.setWeight(QFont::Weight(800));
            QString whole;
            for (const ItemViewDelegate::LabelFragment& fragment :
                 ItemViewDelegate::labelFragments(text, {}, option.rect, used, emphasis, Qt::AlignRight))
                whole += fragment.text;
            return whole;
        };
        // Retried because the column may get its final width only after events have been
        // processed.
        QTRY_COMPARE(shown(), text);
    }
};

// The class is declared in a source file, so its moc output has to be included below.
QTEST_MAIN(TestCommandPalette)
#include "tst_commandpalette.moc"
