#include "testutil_view.h"

#include "app/toolbars/colorpickerdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QtTest>

// Picking on a real display: the colour of the screen outside the canvas,
// and copying the picked colour from its window.
class TestViewPickingX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(mirabo_resources); }

    void screenColourOutsideTheView()
    {
        ViewFixture f(QSize(300, 200));
        f.container.move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&f.container));
        QWidget swatch;
        swatch.setAttribute(Qt::WA_StyledBackground);
        swatch.setStyleSheet(QStringLiteral("background-color: #3a7f21;"));
        swatch.setGeometry(700, 500, 200, 200);
        swatch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&swatch));

        auto* picker = f.view->colorPickerDialog();
        const QPoint onSwatch = swatch.mapToGlobal(QPoint(100, 100));
        QCursor::setPos(onSwatch);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), onSwatch, 10000);
        const QPointF press = f.view->mapToGlobal(QPointF(10, 10));
        f.view->colorPickBegin(press);
        f.view->colorPickUpdate({press, press, QPointF(onSwatch)});
        QTRY_COMPARE_WITH_TIMEOUT(picker->getColor(), QColor(0x3a, 0x7f, 0x21), 10000);

        // The pick ends in the window, ready to copy; Ctrl+C copies its
        // text, not the canvas selection.
        f.view->colorPickEnd();
        QApplication::clipboard()->clear();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && picker->isAncestorOf(QApplication::focusWidget()),
                                 10000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        // The hexadecimal field's text: the digits, however the field cases them.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text().remove(QLatin1Char('#')).toLower(),
                                  QStringLiteral("3a7f21"), 10000);
    }
};

QTEST_MAIN(TestViewPickingX11)
#include "tst_viewpicking_x11.moc"
