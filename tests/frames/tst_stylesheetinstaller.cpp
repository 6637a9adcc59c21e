/*
 * Checks an installer that sets the application's style sheet but puts off telling widgets that
 * were never polished. One test counts the style change events before and after a widget's first
 * polish, another checks that a deleted widget leaves the waiting count. The last builds the same
 * widget before and after the install and compares sizes and pixels, since the delay must not be
 * visible. The sheet is shared by the whole application, so it is emptied again after each test.
 */
#include "framework/frames/stylesheetinstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Counts the style changes it hears, and whether it was polished then.
class StyleChangeCounter : public QObject
{
public:
    // Style changes that came before the widget's first polish. The deferral is meant to keep this
    // at zero.
    int beforePolish = 0;
    int afterPolish = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange) {
            // The flag is read while the event is being delivered, so it tells the state at that
            // moment. The cast requires that the filter is installed on widgets only.
            if (static_cast<QWidget*>(watched)->testAttribute(Qt::WA_WState_Polished))
                ++afterPolish;
            else
                ++beforePolish;
        }
        // Never swallows an event: the watched widget still has to react to the change.
        return false;
    }
};

// Each rule needs the object name "boxed", so widgets without it keep their look. A type selector
// also matches subclasses: a label takes the 3px border of the QFrame rule, while the scroll
// area's own later rule replaces it with 6px.
const QString BorderSheet = QStringLiteral(
    "QFrame#boxed { border: 3px solid rgb(200, 30, 30); background-color: rgb(20, 90, 20); padding: 4px; }"
    "QLabel#boxed { color: rgb(250, 250, 0); font-size: 17px; }"
    "QPushButton#boxed { border: 2px solid rgb(0, 0, 250); padding: 7px 15px; background-color: rgb(40, 40, 40); }"
    "QLineEdit#boxed { border: 5px solid rgb(0, 200, 200); padding: 2px; }"
    "QComboBox#boxed { border: 4px solid rgb(200, 0, 200); padding: 1px 9px; }"
    "QScrollArea#boxed { border: 6px solid rgb(90, 90, 200); }");

using Maker = std::function<QWidget*(QWidget* parent)>;

} // namespace

// Lets a Maker travel in the test table's QVariant. The macro has to stand at global scope, hence
// outside the namespace above.
Q_DECLARE_METATYPE(Maker)

class TestStyleSheetInstaller : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // An empty sheet restores the unstyled application for the next test or data row.
        StyleSheetInstaller::install(QString());
        QCOMPARE(qApp->styleSheet(), QString());
    }

    // A widget that never showed hears of the sheet once it is polished,
    // not at the install; a polished one at once; nothing is sent when
    // the same sheet comes again.
    void styleChangeWaitsForPolish()
    {
        QWidget window;
        auto* hidden = new QFrame(&window);
        auto* shown = new QFrame;
        // Polishes the widget without showing it, which is enough to put it among those that are
        // told at once.
        shown->ensurePolished();
        StyleChangeCounter hiddenCount, shownCount;
        hidden->installEventFilter(&hiddenCount);
        shown->installEventFilter(&shownCount);

        StyleSheetInstaller::install(BorderSheet);
        QCOMPARE(qApp->styleSheet(), BorderSheet);
        QCOMPARE(hiddenCount.beforePolish, 0);
        QCOMPARE(hiddenCount.afterPolish, 0);
        QCOMPARE(shownCount.afterPolish, 1);
        // Only a lower bound, because the parent window is unpolished as well and may be waiting
        // too.
        QVERIFY(StyleSheetInstaller::deferredCount() >= 1);

        StyleSheetInstaller::install(BorderSheet);
        QCOMPARE(shownCount.afterPolish, 1);

        // The first polish delivers the delayed change. It must arrive after the polished flag is
        // set, so it counts under afterPolish.
        hidden->ensurePolished();
        QCOMPARE(hiddenCount.beforePolish, 0);
        QCOMPARE(hiddenCount.afterPolish, 1);
        // Told once: a later polish of its window sends nothing more.
        window.ensurePolished();
        QCOMPARE(hiddenCount.afterPolish, 1);
        // Has no parent, so it is deleted by hand; the hidden frame goes with its window.
        delete shown;
    }

    // A widget deleted before its first polish leaves nothing waiting.
    void deletedWidgetIsForgotten()
    {
        auto* widget = new QLabel(QStringLiteral("gone"));
        // The count is compared with this value and not with zero, so entries that were waiting
        // already do not matter.
        const int before = StyleSheetInstaller::deferredCount();
        StyleSheetInstaller::install(BorderSheet);
        QCOMPARE(StyleSheetInstaller::deferredCount(), before + 1);
        delete widget;
        QCOMPARE(StyleSheetInstaller::deferredCount(), before);
    }

    // A widget made before the sheet, its name given after, shows as one
    // made after the sheet: the same size and the same pixels.
    void madeBeforeLooksAsMadeAfter_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::newRow("frame") << Maker([](QWidget* parent) {
            auto* frame = new QFrame(parent);
            frame->setFrameShape(QFrame::StyledPanel);
            // An empty frame has no content to give it a size, so a minimum keeps an area in which
            // border and background can differ.
            frame->setMinimumSize(40, 30);
            return frame;
        });
        QTest::newRow("label") << Maker([](QWidget* parent) { return new QLabel(QStringLiteral("Label"), parent); });
        QTest::newRow("button")
            << Maker([](QWidget* parent) { return new QPushButton(QStringLiteral("Press"), parent); });
        // Without focus: the window that shows first would draw its cursor.
        QTest::newRow("line edit") << Maker([](QWidget* parent) {
            auto* edit = new QLineEdit(QStringLiteral("text"), parent);
            edit->setFocusPolicy(Qt::NoFocus);
            return edit;
        });
        QTest::newRow("combo box") << Maker([](QWidget* parent) {
            auto* combo = new QComboBox(parent);
            combo->addItems({QStringLiteral("First"), QStringLiteral("Second")});
            return combo;
        });
        QTest::newRow("scroll area") << Maker([](QWidget* parent) {
            auto* area = new QScrollArea(parent);
            area->setWidget(new QLabel(QStringLiteral("inside")));
            return area;
        });
    }

    void madeBeforeLooksAsMadeAfter()
    {
        QFETCH(Maker, make);
        // Builds one window with one widget in it. The widget pointer is valid only as long as the
        // returned window, which owns it.
        auto place = [&make]() {
            auto window = std::make_unique<QWidget>();
            auto* layout = new QHBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* widget = make(window.get());
            layout->addWidget(widget);
            // Takes up the spare width, so the widget keeps its own preferred width and a wrong
            // size hint shows up in its geometry.
            layout->addStretch();
            return std::make_pair(std::move(window), widget);
        };
        auto [early, earlyWidget] = place();
        StyleSheetInstaller::install(BorderSheet);
        auto [late, lateWidget] = place();
        // The rules match by name, so neither widget was styled when it was made. Both are named
        // before the first show, whose polish then has to find the rule for each.
        earlyWidget->setObjectName(QStringLiteral("boxed"));
        lateWidget->setObjectName(QStringLiteral("boxed"));

        for (QWidget* window : {early.get(), late.get()}) {
            // The same size for both, or the two grabbed images could not be equal.
            window->resize(220, 80);
            window->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(early.get()));
        QVERIFY(QTest::qWaitForWindowExposed(late.get()));
        // Sizes are compared before pixels, so that a failure tells a wrong border or padding from
        // a wrong colour.
        QCOMPARE(earlyWidget->sizeHint(), lateWidget->sizeHint());
        QCOMPARE(earlyWidget->geometry(), lateWidget->geometry());
        QCOMPARE(earlyWidget->contentsRect(), lateWidget->contentsRect());
        const QImage earlyImage = early->grab().toImage();
        const QImage lateImage = late->grab().toImage();
        QCOMPARE(earlyImage, lateImage);
    }
};

QTEST_MAIN(TestStyleSheetInstaller)
#include "tst_stylesheetinstaller.moc"
