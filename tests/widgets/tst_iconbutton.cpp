/*
 * Checks a button that draws an SVG icon in a colour taken from its state. Small SVG files are
 * written to a temporary directory once, before the other tests run, and the buttons load them by
 * path. Painting is checked by rendering a button to a transparent image and finding the rectangle
 * that a given colour covers. The remaining checks cover the size hint, the choice between normal
 * and hover colour, and how long colours set for single parts of an icon last.
 */
#include "framework/widgets/iconbutton.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes an SVG whose view box equals its size, so one unit in the shapes is one pixel at natural
// size. The shapes are filled in last, so a percent sign in them can't be taken for a placeholder.
// The file is closed when the function returns, before anyone reads it.
QString writeSvg(QTemporaryDir& dir, const QString& name, int width, int height, const QString& shapes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                              "viewBox=\"0 0 %1 %2\">%3</svg>")
                   .arg(width)
                   .arg(height)
                   .arg(shapes)
                   .toUtf8());
    return file.fileName();
}

// The rectangle covered by pixels of a colour, within a tolerance.
QRect areaOf(const QImage& image, const QColor& color)
{
    // Starts out null, and uniting a null rectangle with a pixel gives just that pixel. If no
    // pixel matches it stays null, which the tests detect with isValid().
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha limit leaves out the faint pixels at softened edges, which would otherwise
            // make the area one pixel too large.
            if (c.alpha() > 200 && qAbs(c.red() - color.red()) < 40 && qAbs(c.green() - color.green()) < 40
                && qAbs(c.blue() - color.blue()) < 40)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the flag for the window background the button's own backdrop isn't drawn, so what is
    // opaque in the image comes from the icon.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TestIconButton : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString square;
    QString wide;

private slots:
    void initTestCase()
    {
        square = writeSvg(dir, "square.svg", 16, 16, "<rect width=\"16\" height=\"16\" fill=\"#000\"/>");
        wide = writeSvg(dir, "wide.svg", 40, 20,
                        "<rect width=\"20\" height=\"20\" fill=\"#000\"/><rect x=\"20\" width=\"20\" height=\"20\" "
                        "fill=\"#000\"/>");
    }

    void sizeHint_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("square");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("hint");
        QTest::newRow("square icon") << "square" << true << QSize() << QSize(16, 16);
        QTest::newRow("raised to the minimum") << "square" << true << QSize(18, 18) << QSize(18, 18);
        // Forcing a square takes the shorter side, so 40 x 20 becomes 20 x 20. The same happens to
        // a minimum of 7 x 5 in the last row, where there is no icon to measure.
        QTest::newRow("wide, forced square") << "wide" << true << QSize() << QSize(20, 20);
        QTest::newRow("wide, free") << "wide" << false << QSize() << QSize(40, 20);
        QTest::newRow("no icon: the minimum") << "" << false << QSize(7, 5) << QSize(7, 5);
        QTest::newRow("missing file: the minimum, squared") << "missing" << true << QSize(7, 5) << QSize(5, 5);
    }

    void sizeHint()
    {
        QFETCH(QString, icon);
        QFETCH(bool, square);
        QFETCH(QSize, minimum);
        QFETCH(QSize, hint);
        // The fetched flag called square hides the member of the same name, so the path has to be
        // reached through this.
        const QString path = icon.isEmpty() ? QString() : icon == "missing" ? dir.filePath("none.svg")
                             : icon == "square"                         ? this->square
                                                                        : wide;
        IconButton button(path);
        button.setForceSquare(square);
        if (minimum.isValid())
            button.setMinimumSize(minimum);
        QCOMPARE(button.sizeHint(), hint);
    }

    void paintsIntoTheCentredSquare()
    {
        IconButton button(square);
        button.setProperty("padding", 3);
        button.resize(40, 20);
        QPalette palette = button.palette();
        palette.setColor(QPalette::Text, Qt::red);
        button.setPalette(palette);
        // Padding of 3 leaves 34 x 14 of the 40 x 20 button. The largest square in it is 14 wide
        // and starts at 3 + (34 - 14) / 2 = 13.
        QCOMPARE(areaOf(render(button), Qt::red), QRect(13, 3, 14, 14));

        // Without the square fit the padded rectangle is used whole, the SVG
        // keeping its aspect ratio inside it.
        button.setForceSquare(false);
        // A padding of -2 grows the rectangle to 44 x 24, so the icon becomes 24 x 24 and is cut
        // to the button's height of 20. It covers x from 8 to 31, and QRect rounds the centre down
        // to 19.
        button.setProperty("padding", -2);
        const QRect area = areaOf(render(button), Qt::red);
        QCOMPARE(area.height(), 20);
        QCOMPARE(area.center().x(), 19);
    }

    void hoverColour()
    {
        IconButton button(square);
        button.setHoverColor(Qt::blue);
        QCOMPARE(button.property("hoverColor").value<QColor>(), QColor(Qt::blue));
        QCOMPARE(button.currentIconColor(), button.palette().color(QPalette::Text));
        button.setCheckable(true);
        // A checked button takes the hover colour even with no pointer over it.
        button.setChecked(true);
        QCOMPARE(button.currentIconColor(), QColor(Qt::blue));
        button.setChecked(false);

        // A button shown under a resting pointer starts without hover.
        button.setAttribute(Qt::WA_UnderMouse);
        QCOMPARE(button.currentIconColor(), QColor(Qt::blue));
        button.show();
        QVERIFY(!button.testAttribute(Qt::WA_UnderMouse));
        QCOMPARE(button.currentIconColor(), button.palette().color(QPalette::Text));
    }

    void samePathKeepsPartColours()
    {
        IconButton button(square);
        button.resize(16, 16);
        QPalette palette = button.palette();
        palette.setColor(QPalette::Text, Qt::red);
        button.setPalette(palette);
        // The colour of a part takes precedence over the palette's text colour, so the red icon
        // turns green.
        button.setIconPartColor(0, Qt::green);
        QVERIFY(areaOf(render(button), Qt::green).isValid());
        button.setIconPath(square);
        QVERIFY(areaOf(render(button), Qt::green).isValid());
        // Setting the same path again left the part colours alone. Going to another file and back
        // discards them, because a part number means something only within one file.
        button.setIconPath(wide);
        button.setIconPath(square);
        QVERIFY(!areaOf(render(button), Qt::green).isValid());
        QVERIFY(areaOf(render(button), Qt::red).isValid());
        QCOMPARE(button.getIconPath(), square);
    }
};

QTEST_MAIN(TestIconButton)
#include "tst_iconbutton.moc"
