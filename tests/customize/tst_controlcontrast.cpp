// Every control stands out from what is behind it in each built-in colour
// preset: a contrast of at least 3:1 between the colour that marks the
// control and the colour under it, both as the style sheet gives them.

#include "testutil_customize.h"
#include "tests/customize/testutil_contrast.h"

#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "framework/actions/commandhandler.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorpreset.h"

#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QtTest>

#include <cmath>

namespace {

// The value of property in the rule whose selector list is exactly selector.
QString ruleValue(const QString& sheet, const QString& selector, const QString& property)
{
    const QRegularExpression rule(QStringLiteral("(^|\\n)") + QRegularExpression::escape(selector)
                                  + QStringLiteral(" \\{([^}]*)\\}"));
    const QRegularExpressionMatch match = rule.match(sheet);
    if (!match.hasMatch())
        return QString();
    const QRegularExpression line(QStringLiteral("(^|\\n)\\s*") + QRegularExpression::escape(property)
                                  + QStringLiteral("\\s*:\\s*([^;]*);"));
    const QRegularExpressionMatch value = line.match(match.captured(2));
    return value.hasMatch() ? value.captured(2).trimmed() : QString();
}

// The colour written in a style sheet value ("1px solid #707070",
// "rgba(0,0,0,50)"); invalid when there is none.
QColor colorIn(const QString& value)
{
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    static const QRegularExpression rgba(QStringLiteral("rgba\\((\\d+),(\\d+),(\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch a = rgba.match(value);
    if (a.hasMatch())
        return QColor(a.captured(1).toInt(), a.captured(2).toInt(), a.captured(3).toInt(), a.captured(4).toInt());
    const QRegularExpressionMatch h = hex.match(value);
    return h.hasMatch() ? QColor(h.captured(0)) : QColor();
}

QColor over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

// A see-through window shows the desktop; the glass preset's light text
// takes a dark one for granted.
const QColor desktop(0, 0, 0);

// A note holding one check-list item with the given marker (none: a plain
// line), painted as the canvas paints it, on what is behind it. Its text is
// a space: only the box shows.
QImage paintChecklistNote(const GraphicsScene::SceneColors& colors, const QColor& behind,
                          QTextBlockFormat::MarkerType marker)
{
    CommandHandler handler;
    SceneCommandFactory commands(handler);
    GraphicsScene scene(nullptr, handler, commands);
    scene.setSceneColors(colors);
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    note->setPlainText(QStringLiteral(" "));
    note->init();
    // One size for every marker, so that the pictures compare pixel by pixel.
    note->setFixedSize(QSizeF(120, 60));
    scene.addItem(note, false);
    if (marker != QTextBlockFormat::MarkerType::NoMarker) {
        QTextCursor cursor(note->document());
        QTextListFormat list;
        list.setStyle(QTextListFormat::ListDisc);
        cursor.createList(list);
        QTextBlockFormat block = cursor.blockFormat();
        block.setMarker(marker);
        cursor.setBlockFormat(block);
    }

    const QRectF bounds = note->boundingRect();
    QImage image(bounds.size().toSize() + QSize(2, 2), QImage::Format_ARGB32);
    image.fill(behind);
    QPainter painter(&image);
    painter.translate(-bounds.topLeft());
    QStyleOptionGraphicsItem option;
    option.exposedRect = bounds;
    note->paint(&painter, &option, nullptr);
    painter.end();
    return image;
}

} // namespace

class TestControlContrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(orvoframeworkskin);
        Q_INIT_RESOURCE(mirabo_resources);
    }
    void controlsStandOut_data();
    void controlsStandOut();
    void readingSurfacesAreOpaque_data();
    void readingSurfacesAreOpaque();
    void presetButtonsStandOut_data();
    void presetButtonsStandOut();
    void noteCheckBoxesStandOut_data();
    void noteCheckBoxesStandOut();
};

void TestControlContrast::controlsStandOut_data()
{
    // What marks the control (selector and property) and what is behind it.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("behindSelector");
    QTest::addColumn<QString>("behindProperty");

    struct Control
    {
        const char* name;
        const char* selector;
        const char* property;
        const char* behindSelector;
        const char* behindProperty;
    };
    const Control controls[] = {
        {"unticked box", "CheckBox", "qproperty-borderColor", "BaseFrame", "background-color"},
        // A focused box is ringed; its fill alone changed by about 1.1:1.
        {"focus ring of a box", "CheckBox", "qproperty-focusColor", "BaseFrame", "background-color"},
        {"focus ring of a box on its fill", "CheckBox", "qproperty-focusColor", "CheckBox",
         "qproperty-backgroundHoverColor"},
        {"unticked box in a question", "QCheckBox::indicator", "border", "BaseFrame", "background-color"},
        {"slider groove", "QSlider::groove:horizontal", "border", "BaseFrame", "background-color"},
        {"slider handle on its groove", "QSlider::handle:horizontal", "background-color",
         "QSlider::groove:horizontal", "background-color"},
        {"colour swatch", "ColorButton#colorValueButton", "border", "BaseFrame", "background-color"},
        {"recent colour", "ColorButton#recentColor", "border", "BaseFrame", "background-color"},
        {"drop-down field", "QComboBox", "border", "BaseFrame", "background-color"},
        {"spin box field", "SpinBox", "border", "BaseFrame", "background-color"},
        {"text", "*", "color", "BaseFrame", "background-color"},
        {"text in a field", "*", "color", "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox",
         "background-color"},
        {"text on a button", "*", "color", "QPushButton, DialogButton", "background-color"},
        {"text in a menu", "*", "color", "QMenu, ContextMenu, PopupMenu", "background-color"},
        {"text in a file dialog", "*", "color", "QFileDialog, QMessageBox", "background-color"},
        // Every kind of control, in each state it can be met in: an empty
        // field shows nothing but its outline until it is focused.
        {"empty text field", "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox", "border",
         "BaseFrame", "background-color"},
        {"ticked box in a question", "QCheckBox::indicator:checked", "border-color", "BaseFrame", "background-color"},
        {"unticked box in the relink dialog", "RelinkDialog CheckBox", "border", "BaseFrame", "background-color"},
        {"text of a hovered button", "QPushButton:hover, DialogButton:hover", "color",
         "QPushButton:hover, DialogButton:hover", "background-color"},
        {"text of a checked button", "QPushButton:checked", "color", "QPushButton:checked", "background-color"},
        {"text of the selected tab", "QTabBar::tab:selected", "color", "QTabBar::tab:selected", "background-color"},
        {"text of a selected menu entry", "QMenu::item:selected", "color", "QMenu::item:selected",
         "background-color"},
        {"text of a selected list row", "QAbstractItemView", "selection-color", "QAbstractItemView",
         "selection-background-color"},
        {"keys of the selected palette row", "CommandPalette", "qproperty-textSelectedColor", "QAbstractItemView",
         "selection-background-color"},
        {"keys of the selected binding row", "KeyBinder", "qproperty-textSelectedColor", "QAbstractItemView",
         "selection-background-color"},
        {"checked tool bar button", "ToolbarButton:checked", "background-color", "Toolbar, ToolbarFrame",
         "background-color"},
        {"progress on its bar", "ProgressBar", "qproperty-foregroundColor", "ProgressBar",
         "qproperty-backgroundColor"},
    };
    for (const char* preset : {"Dark", "Light", "Glass"}) {
        for (const Control& control : controls) {
            QTest::addRow("%s: %s", preset, control.name)
                << QString::fromUtf8(preset) << QString::fromUtf8(control.selector)
                << QString::fromUtf8(control.property) << QString::fromUtf8(control.behindSelector)
                << QString::fromUtf8(control.behindProperty);
        }
    }
}

void TestControlContrast::controlsStandOut()
{
    QFETCH(QString, preset);
    QFETCH(QString, selector);
    QFETCH(QString, property);
    QFETCH(QString, behindSelector);
    QFETCH(QString, behindProperty);

    SettingsFixture settings;
    ThemedWindow window;
    // The application's rules come after the framework's, as in the program.
    window.colors().addStyleBaseFile(QStringLiteral(":/style.qss"));
    const QString sheet = window.colors().presetStyle(preset);
    const QColor page = over(colorIn(ruleValue(sheet, QStringLiteral("BaseFrame"), QStringLiteral("background-color"))),
                             desktop);
    const QColor behindValue = colorIn(ruleValue(sheet, behindSelector, behindProperty));
    QVERIFY2(behindValue.isValid(), qPrintable(behindSelector + QLatin1Char(' ') + behindProperty));
    const QColor behind = over(behindValue, page);
    const QColor markValue = colorIn(ruleValue(sheet, selector, property));
    QVERIFY2(markValue.isValid(), qPrintable(selector + QLatin1Char(' ') + property));
    const QColor mark = over(markValue, behind);

    const double ratio = contrast(mark, behind);
    QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                          .arg(mark.name(), behind.name())
                                          .arg(ratio, 0, 'f', 2)));
}

void TestControlContrast::readingSurfacesAreOpaque_data()
{
    // Where text is read at length the desktop must not show through: on a
    // light desktop the glass preset's light text would vanish.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("selector");
    for (const char* preset : {"Dark", "Light", "Glass"}) {
        for (const char* selector : {"QFileDialog, QMessageBox", "QMenu, ContextMenu, PopupMenu", "LogDialog QTextEdit"})
            QTest::addRow("%s: %s", preset, selector) << QString::fromUtf8(preset) << QString::fromUtf8(selector);
    }
}

void TestControlContrast::readingSurfacesAreOpaque()
{
    QFETCH(QString, preset);
    QFETCH(QString, selector);
    SettingsFixture settings;
    ThemedWindow window;
    window.colors().addStyleBaseFile(QStringLiteral(":/style.qss"));
    const QColor background =
        colorIn(ruleValue(window.colors().presetStyle(preset), selector, QStringLiteral("background-color")));
    QVERIFY(background.isValid());
    QCOMPARE(background.alpha(), 255);
}

void TestControlContrast::presetButtonsStandOut_data()
{
    // Each preset's button shows the preset's own look on the page of
    // whichever preset is active.
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("shown");
    for (const char* active : {"Dark", "Light", "Glass"})
        for (const char* shown : {"Dark", "Light", "Glass"})
            QTest::addRow("%s on %s", shown, active) << QString::fromUtf8(active) << QString::fromUtf8(shown);
}

void TestControlContrast::presetButtonsStandOut()
{
    QFETCH(QString, active);
    QFETCH(QString, shown);

    SettingsFixture settings;
    ThemedWindow window;
    ColorCustomizer& colors = window.colors();
    const QColor page = over(
        colorIn(ruleValue(colors.presetStyle(active), QStringLiteral("BaseFrame"), QStringLiteral("background-color"))),
        desktop);
    ColorPreset* preset = colors.getPreset(shown);
    QVERIFY(preset);
    QPushButton* button = preset->getButton() ? preset->getButton() : preset->createPresetButton();
    QTRY_VERIFY(!button->styleSheet().isEmpty());
    const QString sheet = button->styleSheet();
    const QColor background =
        over(colorIn(ruleValue(sheet, QStringLiteral("QPushButton#presetButton"), QStringLiteral("background-color"))),
             page);
    const QColor text = colorIn(ruleValue(sheet, QStringLiteral("QPushButton#presetButton"), QStringLiteral("color")));
    QVERIFY(text.isValid());
    const double ratio = contrast(over(text, background), background);
    QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                          .arg(text.name(), background.name())
                                          .arg(ratio, 0, 'f', 2)));
}

QTEST_MAIN(TestControlContrast)
void TestControlContrast::noteCheckBoxesStandOut_data()
{
    QTest::addColumn<QString>("preset");
    for (const char* preset : {"Dark", "Light", "Glass"})
        QTest::newRow(preset) << QString::fromUtf8(preset);
}

// The box of a check-list item in a note, and its tick, are controls: each
// stands out from the note by at least 3:1, as painted.
void TestControlContrast::noteCheckBoxesStandOut()
{
    QFETCH(QString, preset);

    SettingsFixture settings;
    ThemedWindow window;
    window.colors().addStyleBaseFile(QStringLiteral(":/style.qss"));
    // The notes' own colour, as the main window adds it.
    window.colors().addColor(TrString(QStringLiteral("Setting"), QStringLiteral("Item background")),
                             QColor(17, 17, 17, 217), 50);
    window.colors().setDefaultColor(QStringLiteral("Item background"), QColor(183, 183, 183, 217),
                                    QStringLiteral("Light"));
    const QString sheet = window.colors().presetStyle(preset);
    const QString view = QStringLiteral("GraphicsView");
    GraphicsScene::SceneColors colors;
    colors.canvasColor = colorIn(ruleValue(sheet, view, QStringLiteral("qproperty-canvasColor")));
    colors.itemBackgroundColor = colorIn(ruleValue(sheet, view, QStringLiteral("qproperty-itemBackgroundColor")));
    colors.itemPlaceholderTextColor = colorIn(ruleValue(sheet, view, QStringLiteral("qproperty-itemPlaceholderTextColor")));
    QVERIFY(colors.canvasColor.isValid());
    QVERIFY(colors.itemBackgroundColor.isValid());
    QVERIFY(colors.itemPlaceholderTextColor.isValid());
    const QColor canvas = over(colors.canvasColor, desktop);
    const QColor note = over(colors.itemBackgroundColor, canvas);

    const QImage plain = paintChecklistNote(colors, canvas, QTextBlockFormat::MarkerType::NoMarker);
    const QImage unchecked = paintChecklistNote(colors, canvas, QTextBlockFormat::MarkerType::Unchecked);
    const QImage checked = paintChecklistNote(colors, canvas, QTextBlockFormat::MarkerType::Checked);
    QCOMPARE(unchecked.size(), plain.size());
    QCOMPARE(checked.size(), plain.size());

    // The strongest pixel of the box (what the empty box adds to a plain
    // note) and of the tick (what ticking adds to the empty box).
    double box = 0;
    double tick = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor empty = unchecked.pixelColor(x, y);
            if (empty != plain.pixelColor(x, y))
                box = qMax(box, contrast(empty, note));
            const QColor ticked = checked.pixelColor(x, y);
            if (ticked != empty)
                tick = qMax(tick, contrast(ticked, note));
        }
    }
    QVERIFY2(box >= 3.0, qPrintable(QStringLiteral("box on %1: %2:1").arg(note.name()).arg(box, 0, 'f', 2)));
    QVERIFY2(tick >= 3.0, qPrintable(QStringLiteral("tick on %1: %2:1").arg(note.name()).arg(tick, 0, 'f', 2)));
}

#include "tst_controlcontrast.moc"
