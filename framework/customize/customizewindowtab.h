#pragma once

#include <QFlags>
#include <QString>

// A page of the settings window. A page derives from a QWidget class first
// and from this second; the window reaches the widget by a cross-cast.
class CustomizeWindowTab
{
public:
    enum FilterOption {
        NoFilterOptions = 0,
        // The tab's own name matches: the page keeps all its content visible
        // and only highlights the matches.
        TabNameMatches = 1,
    };
    Q_DECLARE_FLAGS(FilterOptions, FilterOption)

    virtual ~CustomizeWindowTab() = default;

    // Applies a search text to the page; true when anything in it matches.
    // An empty text matches everything.
    virtual bool filter(const QString& text, FilterOptions options) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CustomizeWindowTab::FilterOptions)
