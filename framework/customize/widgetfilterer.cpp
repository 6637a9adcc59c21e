/*
 * Keeps a tree of entries and walks it depth-first on each filter call, setting label texts and
 * widget visibility on the way. The tree owns the entries; entriesByKey only points into it, to
 * find parents and entries to rename, so a parent must be added before its children. Matching runs
 * on a cached translation.
 */
#include "framework/customize/widgetfilterer.h"

#include "framework/core/translator.h"
#include "framework/widgets/richtextlabel.h"

#include <QWidget>

WidgetFilterer::WidgetFilterer(QObject* parent)
    : QObject(parent)
{
    if (parent)
        new Translator(parent, [this] { retranslate(); });
}

WidgetFilterer::~WidgetFilterer() = default;

void WidgetFilterer::addWidget(const TrString& name, RichTextLabel* label, QWidget* widget, const QString& parentKey,
                               Options options)
{
    auto entry = std::make_unique<WidgetData>();
    entry->name = name;
    entry->translatedName = name.tr();
    entry->parentKey = parentKey;
    entry->widget = widget;
    entry->label = label;
    entry->options = options;
    // Taken before the move below empties entry; the object itself stays put when the vectors
    // grow.
    WidgetData* added = entry.get();

    if (!parentKey.isEmpty()) {
        WidgetData* parent = entriesByKey.value(parentKey);
        if (!parent)
            return;
        parent->children.push_back(std::move(entry));
    } else {
        topLevelEntries.push_back(std::move(entry));
    }
    // A later entry of the same name takes over the key; both stay filtered.
    entriesByKey.insert(name.sourceText(), added);
}

void WidgetFilterer::updateLabel(const QString& key, const TrString& newName)
{
    // The old key is gone afterwards, so children added later must name the new text as their
    // parent.
    WidgetData* entry = entriesByKey.take(key);
    if (!entry)
        return;
    entry->name = newName;
    entry->translatedName = newName.tr();
    entriesByKey.insert(newName.sourceText(), entry);
}

bool WidgetFilterer::filter(const QString& text, Options options)
{
    bool matched = false;
    // visit stands left of the || so that it still runs for entries after a match.
    for (const auto& entry : topLevelEntries)
        matched = visit(*entry, text, options, false) || matched;
    return matched;
}

bool WidgetFilterer::visit(WidgetData& entry, const QString& text, Options options, bool parentMatched)
{
    const Options combined = entry.options | options;
    QString highlighted;
    const bool ownMatch = matchesString(text, entry.translatedName, highlighted, combined);
    if (entry.label)
        entry.label->setText(highlighted);

    bool childMatched = false;
    // Children get the caller's options, not the combined ones: an entry's own flags do not reach
    // its subtree.
    for (const auto& child : entry.children)
        childMatched = visit(*child, text, options, ownMatch || parentMatched) || childMatched;

    if (entry.widget)
        entry.widget->setVisible(combined.testFlag(KeepVisible) || ownMatch || parentMatched || childMatched);
    return ownMatch || childMatched;
}

bool WidgetFilterer::matchesString(const QString& search, const QString& text, QString& highlighted,
                                   Options options)
{
    highlighted = text;
    if (search.isEmpty())
        return true;
    if (options.testFlag(IgnoreText))
        return false;

    QList<qsizetype> found;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(search, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        found.append(at);
        // Stepping over the whole match finds "aa" in "aaa" once, at 0.
        from = at + search.size();
    }
    if (found.isEmpty())
        return false;

    // Backwards, so that the positions still to be tagged stay valid.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        // The closing tag goes in first, as it lies behind the start and leaves that position
        // valid.
        highlighted.insert(*it + search.size(), QStringLiteral("</b>"));
        highlighted.insert(*it, QStringLiteral("<b>"));
    }
    return true;
}

void WidgetFilterer::retranslate()
{
    // Keys are source texts and survive a language change.
    for (WidgetData* entry : std::as_const(entriesByKey))
        entry->translatedName = entry->name.tr();
}
