/*
 * Feeds scene points and areas to the coordinate window and compares its labels, its frames and
 * the area it hands back with values worked out by hand. Each test function gets a fresh view from
 * init(), takes the window from that view and loses both in cleanup(), while the image caches are
 * made once and serve the whole run. setCoordinate() takes the area by reference and may snap it
 * to pixels, so the tests read the area again after the call. The last test sets a colour on the
 * colour window and checks that its parts agree and that its hex field can be focused and
 * selected.
 */
#include "app/scene/graphicsimageitem.h"
#include "app/toolbars/colorpickerdialog.h"
#include "app/toolbars/coordinatepickerdialog.h"
#include "framework/customize/colorvalueswidget.h"
#include "framework/customize/hueslider.h"
#include "framework/customize/saturationbrightnesspicker.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/tooltip.h"
#include "framework/widgets/truncatedlabel.h"
#include "tests/scene/testutil_imagecaches.h"
#include "tests/view/testutil_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QtTest>

#include <memory>

// The two pick windows: the coordinate window's pixel grid, snapping and
// rows, and the colour window's read-only parts.
class TestCoordinatePickerDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageCachesFixture> caches;
    // Declared after the caches, so that it would also be destroyed before them if a run ended
    // without cleanup().
    std::unique_ptr<ViewFixture> f;
    // Borrowed from the view in init() and not deleted here. It is stale once cleanup() has reset
    // the fixture.
    CoordinatePickerDialog* picker = nullptr;

    // Puts one 100 x 80 image into the scene. A path left out shows in its row as "Unknown", as
    // copyFullTexts() expects for the origin.
    GraphicsImageItem* addImage(const QString& source = QString(), const QString& origin = QString())
    {
        auto* image = new GraphicsImageItem(QStringLiteral("photo"), QPointF(0, 0));
        image->setId(1);
        image->setImage(caches->cachePng(QSize(100, 80), Qt::red, source, origin));
        f->scene->addItem(image, false);
        return image;
    }

    // The texts in label order: start x, start y, end x, end y. A drag from pixel (30, 40) to (61,
    // 70) reads "30", "40", "61", "70".
    QStringList coordinates() const
    {
        QStringList texts;
        for (QLabel* label : picker->getCoordinateLabels())
            texts.append(label->text());
        return texts;
    }

private slots:
    void initTestCase()
    {
        // Registers the resources by hand, which Qt needs when they are linked in from a static
        // library.
        Q_INIT_RESOURCE(mirabo_resources);
        // One set of caches for all tests, so images with equal pixels can meet in it. A test that
        // needs separate entries has to vary the pixels, as pathRowsKeepTheFileName() does.
        caches = std::make_unique<ImageCachesFixture>();
    }

    void cleanupTestCase() { caches.reset(); }

    void init()
    {
        f = std::make_unique<ViewFixture>();
        picker = f->view->coordinatePickerDialog();
        QVERIFY(picker);
        // The tool tip handler is a global pointer. It is aimed at this view's handler so that a
        // test can read the tip a click brings up.
        ToolTipHandler::instance = &f->tips;
    }

    void cleanup()
    {
        // The global must let go of the handler before f.reset() destroys it, or it would point at
        // freed memory.
        ToolTipHandler::instance = nullptr;
        // Items leave the scene while the view and the caches still exist.
        f->scene->clear();
        f.reset();
    }

    // Over empty canvas: scene units rounded half away from zero, the area
    // left as it is, no item rows.
    void noItem()
    {
        // The left edge 0.5 becomes 1 and the top edge -1.5 becomes -2. The right edge is 0.5 + 2
        // = 2.5 and becomes 3, the bottom edge is -1.5 + 1 = -0.5 and becomes -1.
        QRectF area(0.5, -1.5, 2.0, 1.0);
        picker->setCoordinate(nullptr, area.topLeft(), area);
        QCOMPARE(area, QRectF(0.5, -1.5, 2.0, 1.0));
        QCOMPARE(coordinates(), (QStringList{"1", "-2", "3", "-1"}));
        QCOMPARE(picker->getAreaSizeLabel()->text(), QStringLiteral("2 x 1 px"));
        QVERIFY(picker->getInfoFrame()->isHidden());
        // With the item rows hidden the window has to take the smaller size its layout now asks
        // for, not keep room for them.
        QCOMPARE(picker->size(), picker->sizeHint());
    }

    // The same point of the image gives the same pixel whatever crop, flip
    // or item transform shows it, and the area snaps to whole pixels.
    void imagePixelGrid_data()
    {
        QTest::addColumn<QTransform>("imageTransform");
        QTest::addColumn<QTransform>("itemTransform");
        QTest::newRow("plain") << QTransform() << QTransform();
        QTest::newRow("cropped") << QTransform::fromTranslate(-30, -12) << QTransform();
        QTest::newRow("flipped") << QTransform::fromScale(-1, 1) << QTransform();
        // QTransform products apply the left factor first: the image is flipped and then shifted,
        // and the item is scaled, then rotated, then moved.
        QTest::newRow("cropped, flipped, scaled item")
            << QTransform::fromScale(1, -1) * QTransform::fromTranslate(10, 5)
            << QTransform::fromScale(2.5, 2.5) * QTransform().rotate(30) * QTransform::fromTranslate(40, 7);
    }

    void imagePixelGrid()
    {
        QFETCH(QTransform, imageTransform);
        QFETCH(QTransform, itemTransform);
        GraphicsImageItem* image = addImage();
        // The row's transform is multiplied on the right, so it acts after the image's own
        // transform and shifts or flips what that one has already placed.
        image->setImageTransform(image->getImageTransform() * imageTransform);
        image->setTransform(itemTransform);
        // From image pixels to item units, then on to the scene. The test picks its points in
        // pixels and maps them out, so the window has to find the way back through both
        // transforms.
        const QTransform pixelToScene = image->getImageTransform() * image->worldTransform();

        const QPointF start = pixelToScene.map(QPointF(30.2, 40.4));
        const QPointF end = pixelToScene.map(QPointF(60.6, 70.4));
        // Built from two corners and not normalized. In the flipped rows the width or height is
        // negative, and left() and right() still mean the start and the end of the drag.
        QRectF area(start, end);
        picker->setCoordinate(image, start, area);
        // Each coordinate rounds to the nearest pixel: 30.2 to 30, 40.4 to 40, 60.6 to 61 and 70.4
        // to 70. The size is the difference of the rounded values, 61 - 30 = 31 by 70 - 40 = 30.
        QCOMPARE(coordinates(), (QStringList{"30", "40", "61", "70"}));
        QCOMPARE(picker->getAreaSizeLabel()->text(), QStringLiteral("31 x 30 px"));
        QCOMPARE(picker->getSizeLabel()->text(), QStringLiteral("100 x 80 px"));
        QCOMPARE(picker->getTypeLabel()->text(), QStringLiteral("<b>Image</b>"));
        QVERIFY(!picker->getSourceFrame()->isHidden());

        // The area must come back with its corners on the scene positions of the rounded pixels,
        // or the band on the canvas would not match the numbers shown.
        const QPointF snappedStart = pixelToScene.map(QPointF(30, 40));
        const QPointF snappedEnd = pixelToScene.map(QPointF(61, 70));
        // Compared with a small tolerance, because mapping to pixels and back through a rotation
        // leaves floating-point noise.
        QVERIFY(qAbs(area.left() - snappedStart.x()) < 1e-6 && qAbs(area.top() - snappedStart.y()) < 1e-6);
        QVERIFY(qAbs(area.right() - snappedEnd.x()) < 1e-6 && qAbs(area.bottom() - snappedEnd.y()) < 1e-6);
    }

    // A click marks one pixel: area size 0 x 0, and a band one scene unit
    // wide and high.
    void clickWithoutDrag()
    {
        GraphicsImageItem* image = addImage();
        const QPointF point = image->worldTransform().map(image->getImageTransform().map(QPointF(12.3, 45.6)));
        // An area of no size, as a press without movement gives. The point (12.3, 45.6) rounds to
        // pixel (12, 46), which is both start and end.
        QRectF area(point, QSizeF(0, 0));
        picker->setCoordinate(image, point, area);
        QCOMPARE(coordinates(), (QStringList{"12", "46", "12", "46"}));
        QCOMPARE(picker->getAreaSizeLabel()->text(), QStringLiteral("0 x 0 px"));
        // The size labels read 0 x 0, but the area itself is widened to one unit, so there is
        // something to see on the canvas.
        QCOMPARE(area.size(), QSizeF(1, 1));
        const QPointF snapped = image->worldTransform().map(image->getImageTransform().map(QPointF(12, 46)));
        QVERIFY(qAbs(area.left() - snapped.x()) < 1e-6 && qAbs(area.top() - snapped.y()) < 1e-6);
    }

    // Any other item counts in its own units from its top-left corner.
    void itemUnits()
    {
        // The item's rectangle starts at (-60.3, -20.2) and the item sits at (200, 100), so its
        // top-left corner is at (139.7, 79.8) in the scene. The area starts right there and reads
        // 0, 0.
        TestItem* note = f->addItem(5, QRectF(-60.3, -20.2, 120.6, 40.4), QPointF(200, 100));
        QRectF area(QPointF(139.7, 79.8), QPointF(150.4, 90.6));
        picker->setCoordinate(note, area.topLeft(), area);
        // The end is 150.4 - 139.7 = 10.7 across and 90.6 - 79.8 = 10.8 down, both rounded to 11.
        // The item's own size 120.6 x 40.4 rounds to 121 x 40.
        QCOMPARE(coordinates(), (QStringList{"0", "0", "11", "11"}));
        QCOMPARE(picker->getSizeLabel()->text(), QStringLiteral("121 x 40 px"));
        QVERIFY(!picker->getInfoFrame()->isHidden());
        // The source rows belong to images, so for this item the information frame shows without
        // them.
        QVERIFY(picker->getSourceFrame()->isHidden());
        // The corner is already a whole unit from the item's corner, so snapping leaves it where
        // it was.
        QCOMPARE(area.topLeft(), QPointF(139.7, 79.8));
    }

    // Copies take the whole text, however short the row shows it; a row
    // without text reads "Unknown" and offers nothing to copy.
    void copyFullTexts()
    {
        // Far longer than a row can show, so the label has to cut it and the copy can be told
        // apart from the text on screen.
        const QString source = QStringLiteral("https://example.org/") + QString(300, QLatin1Char('a'))
            + QStringLiteral(".png");
        GraphicsImageItem* image = addImage(source);
        QRectF area(0, 0, 1, 1);
        picker->show();
        picker->setCoordinate(image, area.topLeft(), area);
        QVERIFY(picker->getSourceLabel()->shortLabel()->text() != source);
        QVERIFY(picker->getCopyOriginButton()->isHidden());
        QCOMPARE(picker->getOriginLabel()->shortLabel()->text(), QStringLiteral("Unknown"));

        // Emptied first, so that text left over from earlier cannot pass for the copy.
        QGuiApplication::clipboard()->clear();
        picker->getCopySourceButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), source);
        // The click reports through the global handler that init() pointed at f->tips.
        QVERIFY(f->tips.currentTip());
        QCOMPARE(f->tips.currentTip()->getText(), QStringLiteral("Copied to clipboard!"));
        picker->getCopyNameButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), image->getDisplayName());
    }

    // Long paths are cut among their folders: the file name at their end
    // stays whole and the whole path is the row's tool tip. The tool tip follows
    // the image shown, also when the next path is short or missing.
    void pathRowsKeepTheFileName_data()
    {
        QTest::addColumn<bool>("sourceRow");
        QTest::addColumn<QString>("longPath");
        QTest::addColumn<QString>("fileName");
        // 14 + 40 + 12 + 40 + 8 = 114 characters, with the bulk in two folder names that can be
        // cut without touching the file name.
        const QString deep = QStringLiteral("/home/someone/") + QString(40, QLatin1Char('x'))
            + QStringLiteral("/references/") + QString(40, QLatin1Char('y')) + QStringLiteral("/pic.png");
        // A photograph from a package's samples: a longer file name, which a
        // cut in the middle of the whole path reached into.
        const QString sample = QStringLiteral("/usr/share/opencv4/samples/data/starry_night.jpg");
        QTest::newRow("source") << true << deep << QStringLiteral("/pic.png");
        QTest::newRow("origin") << false << deep << QStringLiteral("/pic.png");
        QTest::newRow("source of a sample photo") << true << sample << QStringLiteral("/starry_night.jpg");
        QTest::newRow("origin of a sample photo") << false << sample << QStringLiteral("/starry_night.jpg");
    }

    void pathRowsKeepTheFileName()
    {
        QFETCH(bool, sourceRow);
        QFETCH(QString, longPath);
        QFETCH(QString, fileName);
        // Looks the row up anew at each use, so one test body serves both the source row and the
        // origin row.
        auto rowOf = [&] { return sourceRow ? picker->getSourceLabel() : picker->getOriginLabel(); };
        // Each image of its own pixels, so that none shares a cached one.
        int made = 0;
        // Swaps the scene's image for one with the given path. The scene is cleared first, so an
        // image returned by an earlier call must not be used afterwards.
        auto imageWith = [&](const QString& path) {
            f->scene->clear();
            auto* image = new GraphicsImageItem(QStringLiteral("photo"), QPointF(0, 0));
            image->setId(1);
            // The hues are 0, 60 and 120 for the three images made here. Hues must stay below 360,
            // so this allows six images at most.
            const QColor colour = QColor::fromHsv(made++ * 60, 200, 200);
            image->setImage(sourceRow ? caches->cachePng(QSize(100, 80), colour, path)
                                      : caches->cachePng(QSize(100, 80), colour, QString(), path));
            f->scene->addItem(image, false);
            return image;
        };
        picker->show();

        GraphicsImageItem* image = imageWith(longPath);
        QRectF area(0, 0, 1, 1);
        picker->setCoordinate(image, area.topLeft(), area);
        const QString shown = rowOf()->shortLabel()->text();
        QVERIFY2(shown.endsWith(fileName), qPrintable(shown));
        // The start of the path has to survive too: its first six characters, "/home/" or
        // "/usr/s".
        QVERIFY2(shown.startsWith(longPath.left(6)), qPrintable(shown));
        // The tool tip is expected in the form plainText() gives, the same helper the window's
        // text is measured against.
        QCOMPARE(rowOf()->toolTip(), ToolTip::plainText(longPath));

        const QString shortPath = QStringLiteral("/tmp/a.png");
        image = imageWith(shortPath);
        // The call before may have snapped the area in place, so it is set again.
        area = QRectF(0, 0, 1, 1);
        picker->setCoordinate(image, area.topLeft(), area);
        QCOMPARE(rowOf()->shortLabel()->text(), shortPath);
        QCOMPARE(rowOf()->toolTip(), ToolTip::plainText(shortPath));

        // An image without a path after one with a path: both the text and the tool tip of the
        // earlier image have to go.
        image = imageWith(QString());
        area = QRectF(0, 0, 1, 1);
        picker->setCoordinate(image, area.topLeft(), area);
        QCOMPARE(rowOf()->shortLabel()->text(), QStringLiteral("Unknown"));
        QVERIFY(rowOf()->toolTip().isEmpty());
    }

    // One setColor() has to reach the picker, the hue slider and the value fields. The first two
    // are for display here and must refuse editing, while the hex field takes the focus with its
    // text selected, ready to copy.
    void colourWindow()
    {
        auto* window = f->view->colorPickerDialog();
        QVERIFY(window);
        const QColor colour(12, 200, 99);
        window->setColor(colour);
        QCOMPARE(window->getPicker()->getColor(), colour);
        QCOMPARE(window->getHueSlider()->getColor(), colour);
        QCOMPARE(window->getValuesWidget()->getColor(), colour);
        QVERIFY(window->getPicker()->isReadOnly() && window->getHueSlider()->isReadOnly());

        window->show();
        // Keyboard focus goes to a widget of the active window, and activation can arrive later.
        // This is why the focus check below waits instead of comparing at once.
        window->activateWindow();
        window->selectColor();
        LineEdit* hex = window->getValuesWidget()->getHexEdit();
        // QCOMPARE wants both sides of one type, hence the cast to QWidget*.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(hex));
        // Without this an empty field would pass the next line, as an empty selection equals an
        // empty text.
        QVERIFY(!hex->text().isEmpty());
        QCOMPARE(hex->selectedText(), hex->text());
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need. The moc file is included because the
// class is declared in this source file.
QTEST_MAIN(TestCoordinatePickerDialog)
#include "tst_coordinatepickerdialog.moc"
