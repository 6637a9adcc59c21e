/*
 * Exercises ItemViewDelegate at two levels. Geometry, text splitting, colours and painting are
 * asked of the delegate directly, with hand-built rectangles, palettes and states, so the expected
 * numbers can be worked out in the test. Mouse and keyboard behaviour goes through simulated
 * events on a shown TreeView, with a QSignalSpy on buttonPressed counting the result. Those
 * interaction tests wait until the window is exposed before they send events, because cell
 * positions come from the laid-out view.
 */
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/treeview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QtTest>

using Fragment = ItemViewDelegate::LabelFragment;

namespace {

// A label, then two buttons.
struct ButtonFixture
{
    // The view must be on screen before centre() is of use, so a test that takes this fixture
    // first waits for the window to be exposed.
    ButtonFixture()
        : view(nullptr, false)
        , model(1, 3)
    {
        // The list holds one column type per model column, in model order: index 0 is the label, 1
        // and 2 are buttons.
        delegate = new ItemViewDelegate(&view, {ItemViewDelegate::LabelColumn, ItemViewDelegate::ButtonColumn,
                                                 ItemViewDelegate::ButtonColumn});
        // The model takes ownership of its items, so they are not deleted here.
        model.setItem(0, 0, new QStandardItem(QStringLiteral("Row")));
        model.setItem(0, 1, new QStandardItem(QStringLiteral("One")));
        model.setItem(0, 2, new QStandardItem(QStringLiteral("Two")));
        view.setModel(&model);
        // setItemDelegate does not take ownership of the delegate.
        view.setItemDelegate(delegate);
        // Without root decoration the first column has no indent for expand arrows.
        view.setRootIsDecorated(false);
        view.resize(400, 200);
        view.show();
    }

    // visualRect answers in viewport coordinates, so the point belongs with events sent to
    // view.viewport(), not to the view itself.
    QPoint centre(int column) const { return view.visualRect(model.index(0, column)).center(); }

    // Declared before the model and so destroyed after it; the view copes with its model going
    // away first.
    TreeView view;
    QStandardItemModel model;
    ItemViewDelegate* delegate = nullptr;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test itself: it
// fills the table of the slot without that ending, which then runs once per row.
class TestItemViewDelegate : public QObject
{
    Q_OBJECT

private slots:
    void fragments_data()
    {
        QTest::addColumn<bool>("right");
        QTest::newRow("left aligned") << false;
        QTest::newRow("right aligned") << true;
    }

    // Emphasised positions that touch are joined into one fragment. With 0, 1 and 5 in ten
    // characters the runs are 0-1 emphasised, 2-4 plain, 5 emphasised and 6-9 plain, hence four
    // parts.
    void fragments()
    {
        QFETCH(bool, right);
        const QFont font;
        QFont bold = font;
        // A different weight lets a width measured with the wrong font show up as a mismatch.
        bold.setWeight(QFont::Weight(800));
        // The left edge is 10 rather than 0, so a layout that ignores the origin of the rectangle
        // fails.
        const QRect rect(10, 0, 400, 30);
        const Qt::Alignment alignment = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const QList<Fragment> parts = ItemViewDelegate::labelFragments(QStringLiteral("abcdefghij"), {0, 1, 5}, rect,
                                                                       font, bold, alignment);
        // A failed QCOMPARE leaves the test here, which keeps the loop below from indexing past
        // the end of the list.
        QCOMPARE(parts.size(), 4);
        const QStringList texts{"ab", "cde", "f", "ghij"};
        const QList<bool> emphasised{true, false, true, false};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(parts[i].text, texts[i]);
            QCOMPARE(parts[i].emphasised, emphasised[i]);
            // The width has to come from the font the part is drawn with, bold for emphasised text
            // and plain for the rest.
            QCOMPARE(parts[i].rect.width(),
                     QFontMetrics(emphasised[i] ? bold : font).horizontalAdvance(texts[i]));
            // QRect::right() is left + width - 1, so a part that follows without a gap starts at
            // right() + 1. A part at 10 that is 20 wide has its right at 29, and the next starts
            // at 30.
            if (i > 0)
                QCOMPARE(parts[i].rect.left(), parts[i - 1].rect.right() + 1);
        }
        // One line that starts at the left edge, or ends at the right one.
        if (right)
            QCOMPARE(parts.last().rect.right(), rect.right());
        else
            QCOMPARE(parts.first().rect.left(), rect.left());

        // Without positions the text is one plain fragment.
        const QList<Fragment> plain =
            ItemViewDelegate::labelFragments(QStringLiteral("abcdefghij"), {}, rect, font, bold, alignment);
        // The size is checked before first() is called, which needs a list that is not empty.
        QCOMPARE(plain.size(), 1);
        QVERIFY(!plain.first().emphasised);

        // A narrow column elides what no longer fits and drops the rest.
        const int room = QFontMetrics(bold).horizontalAdvance(QStringLiteral("ab"))
                         + QFontMetrics(font).horizontalAdvance(QStringLiteral("c"));
        // The room is exactly "ab" in bold plus "c" in plain, so the first part fits whole while
        // "cde" cannot.
        const QList<Fragment> narrow = ItemViewDelegate::labelFragments(
            QStringLiteral("abcdefghij"), {0, 1, 5}, QRect(0, 0, room, 30), font, bold, alignment);
        QVERIFY(narrow.size() < 4);
        // The part that fits must come through unshortened.
        QCOMPARE(narrow.first().text, QStringLiteral("ab"));
        int used = 0;
        for (const Fragment& part : narrow)
            used += part.rect.width();
        // Elided text counts with its ellipsis, so the sum shows that shortening did not push the
        // line past the column.
        QVERIFY(used <= room);
    }

    void textButtonSize_data()
    {
        QTest::addColumn<int>("cellWidth");
        QTest::addColumn<bool>("fullColumn");
        QTest::newRow("wide cell") << 300 << false;
        // A cell of 20 leaves 4 pixels once 8 of padding are taken from both sides, too little for
        // the text.
        QTest::newRow("narrow cell") << 20 << false;
        QTest::newRow("full column") << 300 << true;
    }

    // Works out the button's size from the default padding of 8 at the sides and 4 above and
    // below. Neither view nor window is needed, since buttonRect gets the cell, the index and the
    // metrics as arguments.
    void textButtonSize()
    {
        QFETCH(int, cellWidth);
        QFETCH(bool, fullColumn);
        QStandardItemModel model(1, 2);
        model.setItem(0, 1, new QStandardItem(QStringLiteral("Restore")));
        ItemViewDelegate delegate(nullptr, {ItemViewDelegate::LabelColumn, ItemViewDelegate::ButtonColumn});
        // The first argument is the column, the same 1 as the button's place in the type list.
        delegate.setUseFullColumn(1, fullColumn);
        const QFontMetrics metrics{QFont()};
        const QRect cell(100, 50, cellWidth, 40);
        const QRect button = delegate.buttonRect(cell, model.index(0, 1), metrics);
        const int textWidth = metrics.horizontalAdvance(QStringLiteral("Restore"));
        // With the full column the cell sets the size: 300 by 40 gives 284 by 32. Otherwise the
        // text does, as its width + 16 by the font height + 8, provided the cell is wider than
        // that. In a narrow cell just the upper bound is checked.
        if (fullColumn)
            QCOMPARE(button.size(), QSize(cellWidth - 16, 40 - 8));
        else if (cellWidth > textWidth + 16)
            QCOMPARE(button.size(), QSize(textWidth + 16, metrics.height() + 8));
        else
            QVERIFY(button.width() <= cellWidth);
        // Compared as whole pixels: a cell from 100 to 399 has its centre at 249, and so has a
        // button of 284 that runs from 108 to 391.
        QCOMPARE(button.center().x(), cell.center().x());
        QCOMPARE(button.center().y(), cell.center().y());
    }

    void narrowIconButtonStaysInItsCell()
    {
        // Narrower than the button padding on both sides.
        QStandardItemModel model(1, 2);
        auto* item = new QStandardItem;
        // The item carries an icon path and no text, so the width cannot come from a label.
        item->setData(QStringLiteral(":/ov/icons/close.svg"), ItemViewDelegate::IconPathRole);
        model.setItem(0, 1, item);
        ItemViewDelegate delegate(nullptr, {ItemViewDelegate::LabelColumn, ItemViewDelegate::ButtonColumn});
        // Taking 16 of side padding from a width of 15 would give -1, a rectangle that isValid()
        // rejects.
        const QRect cell(100, 50, 15, 30);
        const QRect button = delegate.buttonRect(cell, model.index(0, 1), QFontMetrics(QFont()));
        QVERIFY(button.isValid());
        QVERIFY(cell.contains(button));
    }

    void pressingButtons_data()
    {
        QTest::addColumn<int>("pressColumn");
        QTest::addColumn<int>("releaseColumn");
        // The role to set to true on the first button's cell, or -1 to set none.
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("emitted");
        QTest::newRow("press and release on one button") << 1 << 1 << -1 << 1;
        // Press and release have to fall on the same button to count.
        QTest::newRow("released on another button") << 1 << 2 << -1 << 0;
        QTest::newRow("on the label") << 0 << 0 << -1 << 0;
        QTest::newRow("hidden") << 1 << 1 << int(ItemViewDelegate::HiddenRole) << 0;
        QTest::newRow("empty") << 1 << 1 << int(ItemViewDelegate::ButtonEmptyRole) << 0;
    }

    // Clicks first, then presses keys with the first button's cell as the current one, counting
    // both with the same spy.
    void pressingButtons()
    {
        QFETCH(int, pressColumn);
        QFETCH(int, releaseColumn);
        QFETCH(int, role);
        QFETCH(int, emitted);
        ButtonFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // The role goes on column 1 whichever column is pressed, and is set before the first
        // event.
        if (role >= 0)
            f.model.setData(f.model.index(0, 1), true, role);
        QSignalSpy pressed(f.delegate, &ItemViewDelegate::buttonPressed);
        QTest::mousePress(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.centre(pressColumn));
        QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, f.centre(releaseColumn));
        QCOMPARE(pressed.count(), emitted);
        // The inner first() is the signal's first argument, the index of the button. It is read
        // just when something was emitted, since an empty spy has no first entry.
        if (emitted)
            QCOMPARE(pressed.first().first().toModelIndex(), f.model.index(0, 1));
        // The keyboard presses a visible button too.
        f.view.setFocus();
        // The current cell is the button itself, so the keys have a definite target although the
        // row has two buttons.
        f.view.setCurrentIndex(f.model.index(0, 1));
        QTest::keyClick(&f.view, Qt::Key_Return);
        QTest::keyClick(&f.view, Qt::Key_Space);
        // The count runs on from the mouse part: Return and Space add one each. A click on one
        // button ends at 1 + 2 = 3, a release on the other at 0 + 2 = 2, and a hidden or empty
        // button stays at 0.
        QCOMPARE(pressed.count(), emitted + (role >= 0 ? 0 : 2));
    }

    // A row with one button: Return, Enter and Space press it from any cell of
    // the row, as a list of restorable files or missing images is used from
    // the keyboard. With two buttons a row has no one action to press.
    void rowKeysPressTheRowsButton_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("emitted");
        QTest::newRow("one button, Return") << 1 << int(Qt::Key_Return) << 1;
        QTest::newRow("one button, Enter") << 1 << int(Qt::Key_Enter) << 1;
        QTest::newRow("one button, Space") << 1 << int(Qt::Key_Space) << 1;
        // A key that is no press key must leave the button alone.
        QTest::newRow("one button, Right") << 1 << int(Qt::Key_Right) << 0;
        QTest::newRow("two buttons, Return") << 2 << int(Qt::Key_Return) << 0;
    }

    void rowKeysPressTheRowsButton()
    {
        QFETCH(int, buttons);
        QFETCH(int, key);
        QFETCH(int, emitted);
        TreeView view(nullptr, false);
        QStandardItemModel model(2, 1 + buttons);
        // The type list grows along with the model's columns, so both have 1 + buttons entries.
        QList<ItemViewDelegate::ColumnType> columns{ItemViewDelegate::LabelColumn};
        for (int row = 0; row < 2; ++row) {
            model.setItem(row, 0, new QStandardItem(QStringLiteral("Row %1").arg(row)));
            for (int b = 1; b <= buttons; ++b)
                model.setItem(row, b, new QStandardItem(QStringLiteral("Press")));
        }
        for (int b = 1; b <= buttons; ++b)
            columns.append(ItemViewDelegate::ButtonColumn);
        auto* delegate = new ItemViewDelegate(&view, columns);
        view.setModel(&model);
        view.setItemDelegate(delegate);
        // With selection switched off, the keys have to go by the current index and not by a
        // selected row.
        view.setSelectionMode(QAbstractItemView::NoSelection);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        // The label of the second row is made current, so pressing row 0 by mistake would give the
        // wrong index below.
        view.setCurrentIndex(model.index(1, 0));
        QSignalSpy pressed(delegate, &ItemViewDelegate::buttonPressed);
        QTest::keyClick(&view, Qt::Key(key));
        QCOMPARE(pressed.count(), emitted);
        if (emitted)
            QCOMPARE(pressed.first().first().toModelIndex(), model.index(1, 1));
    }

    // Highlighted, a disabled row keeps its grey text on what is behind it
    // unhighlighted: the selection's fill would put it grey on blue.
    void disabledRowStaysReadableWhenHighlighted()
    {
        QStandardItemModel model(1, 1);
        auto* item = new QStandardItem(QStringLiteral("MMMMMMMM"));
        item->setData(true, ItemViewDelegate::DisabledRole);
        model.setItem(0, 0, item);
        TreeView view(nullptr, false);
        view.setModel(&model);
        ItemViewDelegate delegate(&view, {ItemViewDelegate::LabelColumn});
        const QColor page(34, 34, 34);
        const QColor grey(95, 95, 95);
        const QColor selection(46, 132, 170);
        // Paints the row onto a fresh image filled with the page colour. The two results differ in
        // State_Selected alone.
        const auto paintRow = [&](bool selected) {
            QImage image(200, 30, QImage::Format_ARGB32);
            image.fill(page);
            QPainter painter(&image);
            QStyleOptionViewItem option;
            // The row fills the whole image, so the row's top edge is pixel row 0, where the frame
            // is looked for.
            option.rect = image.rect();
            option.palette.setColor(QPalette::WindowText, grey);
            option.palette.setColor(QPalette::Highlight, selection);
            option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
            option.widget = &view;
            delegate.paint(&painter, option, model.index(0, 0));
            return image;
        };
        const QImage plain = paintRow(false);
        const QImage highlighted = paintRow(true);
        // Behind the text: the middle of the row, left of where the text ends.
        const QColor behindPlain = plain.pixelColor(plain.width() - 10, plain.height() / 2);
        // Both samples are taken at x = 190, y = 15 of the 200 by 30 image.
        const QColor behindHighlighted = highlighted.pixelColor(highlighted.width() - 10, highlighted.height() / 2);
        QCOMPARE(behindHighlighted, behindPlain);
        // The highlight still shows, as a frame of the selection colour.
        QCOMPARE(highlighted.pixelColor(plain.width() / 2, 0), selection);
    }

    // The first press and release give the one signal. The release that ends the double click must
    // not add a second.
    void doubleClickPressesOnce()
    {
        ButtonFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        QSignalSpy pressed(f.delegate, &ItemViewDelegate::buttonPressed);
        QWidget* viewport = f.view.viewport();
        const QPoint at = f.centre(1);
        // What the window system delivers for a double click.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // The event lives on the stack: sendEvent delivers it before it returns and does not take
        // ownership.
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(pressed.count(), 1);
        // A right click presses nothing.
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
        // The same spy is still counting, so 1 means that the right click added nothing.
        QCOMPARE(pressed.count(), 1);
    }

    // Sets out the order of precedence: a colour from the model comes first, then the plain colour
    // for a disabled row, then selected, then hovered or focused. An invalid QColor in the
    // foreground column means that the model gives none.
    void foregroundColour_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("expected");
        const QColor base(10, 10, 10);
        // This colour and the hover one must match the properties that foregroundColour() sets on
        // the delegate.
        const QColor selected(0, 0, 200);
        const QColor hover(0, 200, 0);
        const QColor model(200, 0, 0);
        const int sel = QStyle::State_Selected;
        const int over = QStyle::State_MouseOver;
        const int focus = QStyle::State_HasFocus;
        QTest::newRow("plain") << 0 << false << QColor() << base;
        QTest::newRow("selected") << sel << false << QColor() << selected;
        QTest::newRow("hovered") << over << false << QColor() << hover;
        QTest::newRow("focused") << focus << false << QColor() << hover;
        QTest::newRow("selected wins over hovered") << (sel | over) << false << QColor() << selected;
        QTest::newRow("disabled row selected") << sel << true << QColor() << base;
        QTest::newRow("model colour when selected") << sel << false << model << model;
        QTest::newRow("disabled with a model colour") << over << true << model << model;
    }

    void foregroundColour()
    {
        QFETCH(int, state);
        QFETCH(bool, disabled);
        QFETCH(QColor, foreground);
        QFETCH(QColor, expected);
        QStandardItemModel model(1, 1);
        auto* item = new QStandardItem(QStringLiteral("Text"));
        item->setData(disabled, ItemViewDelegate::DisabledRole);
        // The role is left unset for an invalid colour, as a variant holding a brush would itself
        // be valid.
        if (foreground.isValid())
            item->setData(QBrush(foreground), Qt::ForegroundRole);
        model.setItem(0, 0, item);
        ItemViewDelegate delegate(nullptr, {ItemViewDelegate::LabelColumn});
        delegate.setProperty("textSelectedColor", QColor(0, 0, 200));
        delegate.setProperty("textHoverColor", QColor(0, 200, 0));
        QStyleOptionViewItem option;
        // The plain colour is the palette's WindowText, the base of the table.
        option.palette.setColor(QPalette::WindowText, QColor(10, 10, 10));
        option.state = QStyle::State(state);
        QCOMPARE(delegate.getForegroundColor(option, model.index(0, 0)), expected);
    }

    // The expected numbers rest on the default row padding of 20 and minimum row height of 30. The
    // padding goes to the outer side of the first and last columns, the spacing to the columns
    // after the first.
    void sizeHintAndRect()
    {
        QStandardItemModel model(1, 3);
        for (int column = 0; column < 3; ++column)
            model.setItem(0, column, new QStandardItem(QStringLiteral("Text")));
        ItemViewDelegate delegate(nullptr, {ItemViewDelegate::LabelColumn, ItemViewDelegate::LabelColumn,
                                            ItemViewDelegate::ButtonColumn});
        // Set explicitly, so that the sums with 5 do not hang on the default.
        delegate.setProperty("columnSpacing", 5);
        QStyleOptionViewItem option;
        const QFontMetrics metrics(option.font);
        const QSize text(metrics.horizontalAdvance(QStringLiteral("Text")), metrics.boundingRect(QStringLiteral("Text")).height());
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(text.width() + 20, 30));
        QCOMPARE(delegate.sizeHint(option, model.index(0, 1)), QSize(text.width() + 5, 30));
        // The last column adds row padding 20, spacing 5 and the button's own side padding 16.
        QCOMPARE(delegate.sizeHint(option, model.index(0, 2)).width(), text.width() + 20 + 5 + 16);
        option.rect = QRect(0, 0, 100, 30);
        // Changes the rectangle in place: the spacing moves the left edge to 5, and the row
        // padding comes off the right, leaving 100 - 5 - 20 = 75.
        delegate.adjustOptionRect(option, model.index(0, 2));
        QCOMPARE(option.rect, QRect(5, 0, 75, 30));
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestItemViewDelegate)
#include "tst_itemviewdelegate.moc"
