/*
 * Offers the installed font families in an editable box and keeps the list, the text and
 * currentFont in step. Typing or picking changes the text, and handleTextChanged makes it the
 * family of currentFont. setCurrentFont works the other way: it stores the font, and updateModel
 * refills the list and selects the family, which may come back through handleTextChanged.
 * updateModel also runs when the font database changes. In the popup the delegate adds a sample of
 * another script to families that are made for one.
 */
#include "framework/widgets/fontcombobox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QStringListModel>

namespace {

using WS = QFontDatabase::WritingSystem;

// The writing system of the user interface's script.
WS interfaceWritingSystem()
{
    // The first user interface language decides, and the system locale's own script is used only
    // if there is none. An entry zh-TW, for example, leads to Traditional Chinese.
    const QLocale system = QLocale::system();
    const QStringList languages = system.uiLanguages();
    const QLocale::Script script = languages.isEmpty() ? system.script() : QLocale(languages.first()).script();
    switch (script) {
    case QLocale::ArabicScript: return QFontDatabase::Arabic;
    case QLocale::ArmenianScript: return QFontDatabase::Armenian;
    case QLocale::BanglaScript: return QFontDatabase::Bengali;
    case QLocale::CyrillicScript: return QFontDatabase::Cyrillic;
    case QLocale::DevanagariScript: return QFontDatabase::Devanagari;
    case QLocale::GeorgianScript: return QFontDatabase::Georgian;
    case QLocale::GreekScript: return QFontDatabase::Greek;
    case QLocale::GujaratiScript: return QFontDatabase::Gujarati;
    case QLocale::GurmukhiScript: return QFontDatabase::Gurmukhi;
    case QLocale::HebrewScript: return QFontDatabase::Hebrew;
    case QLocale::JapaneseScript: return QFontDatabase::Japanese;
    case QLocale::KannadaScript: return QFontDatabase::Kannada;
    case QLocale::KhmerScript: return QFontDatabase::Khmer;
    case QLocale::KoreanScript: return QFontDatabase::Korean;
    case QLocale::LaoScript: return QFontDatabase::Lao;
    case QLocale::LatinScript: return QFontDatabase::Latin;
    case QLocale::MalayalamScript: return QFontDatabase::Malayalam;
    case QLocale::MyanmarScript: return QFontDatabase::Myanmar;
    case QLocale::NkoScript: return QFontDatabase::Nko;
    case QLocale::OdiaScript: return QFontDatabase::Oriya;
    case QLocale::OghamScript: return QFontDatabase::Ogham;
    case QLocale::RunicScript: return QFontDatabase::Runic;
    case QLocale::SimplifiedHanScript: return QFontDatabase::SimplifiedChinese;
    case QLocale::SinhalaScript: return QFontDatabase::Sinhala;
    case QLocale::SyriacScript: return QFontDatabase::Syriac;
    case QLocale::TamilScript: return QFontDatabase::Tamil;
    case QLocale::TeluguScript: return QFontDatabase::Telugu;
    case QLocale::ThaanaScript: return QFontDatabase::Thaana;
    case QLocale::ThaiScript: return QFontDatabase::Thai;
    case QLocale::TibetanScript: return QFontDatabase::Tibetan;
    case QLocale::TraditionalHanScript: return QFontDatabase::TraditionalChinese;
    // Any is not among a family's writing systems, so getFontInfo then has to judge by the family
    // alone.
    default: return QFontDatabase::Any;
    }
}

bool isCjk(WS system)
{
    return system == QFontDatabase::SimplifiedChinese || system == QFontDatabase::TraditionalChinese
           || system == QFontDatabase::Japanese || system == QFontDatabase::Korean;
}

} // namespace

FontFamilyDelegate::FontInfo FontFamilyDelegate::getFontInfo(const QString& family,
                                                             const QStyleOptionViewItem& option) const
{
    // The name keeps the view's font unless the family has Latin letters; otherwise the name of a
    // symbol font could not be read.
    FontInfo info{option.font, option.font, QString()};
    info.sampleFont.setFamilies({family});

    QList<WS> systems = QFontDatabase::writingSystems(info.sampleFont.families().value(0));
    // Vietnamese is written in Latin letters, so neither it nor Latin counts as another script
    // below.
    systems.removeOne(QFontDatabase::Vietnamese);
    const bool hasLatin = systems.removeOne(QFontDatabase::Latin);

    WS chosen = QFontDatabase::Any;
    if (!systems.isEmpty()) {
        // The user's own script comes first, then the other Chinese variant, and only then the
        // family's last system.
        const WS ui = interfaceWritingSystem();
        if (systems.contains(ui)) {
            chosen = ui;
        } else if (ui == QFontDatabase::TraditionalChinese && systems.contains(QFontDatabase::SimplifiedChinese)) {
            chosen = QFontDatabase::SimplifiedChinese;
        } else if (ui == QFontDatabase::SimplifiedChinese && systems.contains(QFontDatabase::TraditionalChinese)) {
            chosen = QFontDatabase::TraditionalChinese;
        } else {
            // The systems come in enum order, so the last has the highest value. Latin with Thai
            // leaves one system above Cyrillic and gets a sample. Latin with Greek and Cyrillic
            // leaves two, the last not above Armenian, and gets none. Latin with Greek, Cyrillic
            // and Japanese leaves three, but the last is CJK, so the sample is shown.
            const WS last = systems.last();
            // A Latin family shows a sample only when the other script is
            // what it is made for, not one of many it merely covers.
            const bool mainScript = (systems.size() == 1 && last > QFontDatabase::Cyrillic)
                                    || (systems.size() <= 2 && last > QFontDatabase::Armenian
                                        && last < QFontDatabase::Vietnamese)
                                    || (systems.size() <= 5 && isCjk(last));
            if (!hasLatin || mainScript)
                chosen = last;
        }
    }
    if (hasLatin)
        info.nameFont = info.sampleFont;
    if (chosen != QFontDatabase::Any)
        info.sampleText = QFontDatabase::writingSystemSample(chosen);
    return info;
}

void FontFamilyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString family = index.data(Qt::DisplayRole).toString();
    const FontInfo info = getFontInfo(family, option);
    QStyleOptionViewItem copy = option;
    copy.font = info.nameFont;
    // Only shrinks: in a row 25 high a font 40 high gives 0.625, so 16 points become 10. The point
    // size is -1 for a font set in pixels, which is then scaled by its pixel size.
    const double fit = double(option.rect.height()) / QFontMetrics(info.nameFont).height();
    if (fit < 1) {
        if (copy.font.pointSize() < 0)
            copy.font.setPixelSize(int(fit * copy.font.pixelSize()));
        else
            copy.font.setPointSize(int(fit * copy.font.pointSize()));
    }
    // The changed font lasts through the base call because a string list model supplies no font of
    // its own.
    QStyledItemDelegate::paint(painter, copy, index);
    if (!info.sampleText.isEmpty()) {
        // Restored afterwards so that the sample's font does not carry over to the next row.
        painter->save();
        painter->setFont(info.sampleFont);
        painter->drawText(option.rect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, info.sampleText);
        painter->restore();
    }
}

QSize FontFamilyDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString family = index.data(Qt::DisplayRole).toString();
    int width = QFontMetrics(option.font).horizontalAdvance(family);
    const FontInfo info = getFontInfo(family, option);
    if (!info.sampleText.isEmpty())
        width = qMax(width, QFontMetrics(info.sampleFont).horizontalAdvance(info.sampleText) + 10);
    return QSize(width, 25);
}

FontComboBox::FontComboBox(QWidget* parent)
    : ComboBox(parent)
    , currentFont(font())
{
    setEditable(true);
    setModel(new QStringListModel(this));
    setItemDelegate(new FontFamilyDelegate(this));
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    updateModel();
    // Connected after the first fill, so selecting the initial family neither changes currentFont
    // nor emits a signal.
    connect(this, &QComboBox::currentTextChanged, this, &FontComboBox::handleTextChanged);
    connect(qApp, &QGuiApplication::fontDatabaseChanged, this, &FontComboBox::updateModel);
}

void FontComboBox::handleTextChanged(const QString& text)
{
    // Stops the echo when updateModel selects the family that currentFont already has.
    if (!currentFont.families().isEmpty() && currentFont.families().first() == text)
        return;
    // Typed text that names no family becomes the family all the same.
    currentFont.setFamilies({text});
    emit currentFontChanged(currentFont);
}

void FontComboBox::setCurrentFont(const QFont& font)
{
    if (font == currentFont)
        return;
    currentFont = font;
    updateModel();
    // Selecting the item may already have changed currentFont and emitted the signal, for example
    // when the family is listed with its foundry as Name [Foundry]. The comparison prevents a
    // second signal.
    if (currentFont == font)
        emit currentFontChanged(currentFont);
}

void FontComboBox::updateModel()
{
    // Nothing is done while the application shuts down, or below if the model has been replaced by
    // one of another type.
    if (QCoreApplication::closingDown())
        return;
    auto* list = qobject_cast<QStringListModel*>(model());
    if (!list)
        return;
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isPrivateFamily(family))
            families.append(family);
    }
    // QFontInfo names the family that the font really resolves to, which can be found in the list
    // even when currentFont asks for one that is not installed.
    const int select = indexForFamily(families, QFontInfo(currentFont).family());
    {
        // Without the blocker the box could answer the reset by changing its current text, and
        // handleTextChanged would take that for a choice.
        const QSignalBlocker blocker(list);
        list->setStringList(families);
    }
    if (!families.isEmpty()) {
        // An index whose text differs from the current family changes currentFont through
        // handleTextChanged.
        setCurrentIndex(select);
    } else if (currentFont != QFont()) {
        currentFont = QFont();
        emit currentFontChanged(currentFont);
    }
    // The box itself asks for only 100 pixels, so the list gets a minimum width from its own hint.
    if (auto* listView = qobject_cast<QListView*>(view()))
        listView->setMinimumWidth(listView->sizeHint().width());
}

int FontComboBox::indexForFamily(const QStringList& families, const QString& resolved)
{
    // The bracket keeps longer names out: Name matches Name [A] but not Name Neue. The search runs
    // backwards, so of Name [A] and Name [B] the later one wins.
    const QString withFoundry = resolved + QStringLiteral(" [");
    for (int i = families.size() - 1; i >= 0; --i) {
        if (families.at(i) == resolved || families.at(i).startsWith(withFoundry))
            return i;
    }
    // Also the result for an empty list, so the caller must check for that before using it.
    return 0;
}

QSize FontComboBox::sizeHint() const
{
    // A fixed width keeps long family names from widening the box.
    return QSize(100, ComboBox::sizeHint().height());
}

QSize FontComboBox::minimumSizeHint() const
{
    return QSize(20, ComboBox::sizeHint().height());
}
