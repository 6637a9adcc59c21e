#pragma once

#include "framework/core/trstring.h"

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QWidget;
class RichTextLabel;

// The search over a page's labelled widgets. Each widget is registered under
// its label text, optionally below another registered widget. A search text
// hides what does not contain it, keeps a match's ancestors and its whole
// subtree visible, and shows every occurrence in the labels in bold.
class WidgetFilterer : public QObject
{
public:
    enum Option {
        NoOptions = 0,
        // The entry's own text never matches and its label stays plain; it
        // is shown through its parent, a descendant or KeepVisible.
        IgnoreText = 1,
        // Stays visible whatever the text; matches are still highlighted.
        KeepVisible = 2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    // Re-translates the entries after each burst of language changes of
    // parent.
    explicit WidgetFilterer(QObject* parent);
    ~WidgetFilterer() override;

    // An unknown parent key registers nothing: the widget is then never
    // hidden or highlighted.
    void addWidget(const TrString& name, RichTextLabel* label, QWidget* widget, const QString& parentKey = QString(),
                   Options options = NoOptions);
    // Renames the entry registered under key; the label shows the new name
    // at the next filter.
    void updateLabel(const QString& key, const TrString& newName);
    // True when at least one entry matched by its own text.
    bool filter(const QString& text, Options options = NoOptions);

    // Case-insensitive containment; highlighted gets the text with every
    // occurrence (never overlapping) wrapped in <b></b>. An empty search
    // matches everything and highlights nothing. The text is taken as it is,
    // markup included.
    static bool matchesString(const QString& search, const QString& text, QString& highlighted,
                              Options options = NoOptions);

private:
    struct WidgetData
    {
        TrString name;
        QString translatedName;
        QString parentKey;
        QWidget* widget = nullptr;
        RichTextLabel* label = nullptr;
        Options options;
        std::vector<std::unique_ptr<WidgetData>> children;
    };

    bool visit(WidgetData& entry, const QString& text, Options options, bool parentMatched);
    void retranslate();

    std::vector<std::unique_ptr<WidgetData>> topLevelEntries;
    QHash<QString, WidgetData*> entriesByKey;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WidgetFilterer::Options)
