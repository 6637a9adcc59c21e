#pragma once

#include "framework/core/trstring.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/dialog.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class CustomizeWindowTab;
class DialogButton;
class QBoxLayout;
class QFrame;
class QTabWidget;
class ScrollArea;
class TimedLineEdit;

// The tabbed settings window: a column of tab buttons under a search line on
// the left, one page at a time on the right. Typing in the search line hides
// the tabs whose name and page hold nothing that matches, shows the matching
// part of tab names in bold and keeps a visible page current. Escape closes
// the window; Return does not.
//
// Each show clears the search. A caller that opens the window on a search
// text calls show() first and setFilter() after it.
//
// The pages may be left to a content builder: most runs never open the
// window, and its widgets are costly to make and to style. The builder runs
// once, before the first show, a search or a choice of tab.
class CustomizeWindow : public Dialog
{
    Q_OBJECT

public:
    CustomizeWindow(QWidget* parent, const TrString& title);
    ~CustomizeWindow() override;

    // A negative position appends; the caller keeps it within the tab count.
    void addTab(CustomizeWindowTab* tab, const TrString& name, const QString& iconPath, int position = -1);
    // Runs once, when the content is first needed; null: none.
    void setContentBuilder(std::function<void()> builder);
    // Runs the builder now if it has not run.
    void ensureContent();
    bool hasPendingContent() const { return bool(contentBuilder); }
    void setVisible(bool visible) override;

    void setActiveTab(int index);
    void setActiveTab(QWidget* page);
    // Placed at the bottom of the tab column, under the buttons.
    void setTabBarBottomWidget(QWidget* widget);
    void setFilterVisible(bool visible);
    // Puts the text into the search line and filters at once.
    void setFilter(const QString& text);
    void filterTabs(const QString& text);

    BaseFrame& getFrame() { return frame; }
    TimedLineEdit* filterLineEdit() const { return filterEdit; }
    QTabWidget* tabs() const { return tabWidget; }
    const QList<DialogButton*>& getTabButtons() const { return tabButtons; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TabData
    {
        TrString name;
        CustomizeWindowTab* tab = nullptr;
    };

    void markActiveButton(int index);
    void retranslate();

    BaseFrame frame;
    std::function<void()> contentBuilder;
    QFrame* filterFrame = nullptr;
    TimedLineEdit* filterEdit = nullptr;
    QTabWidget* tabWidget = nullptr;
    QBoxLayout* tabBarLayout = nullptr;
    QBoxLayout* tabButtonLayout = nullptr;
    ScrollArea* tabScrollArea = nullptr;
    QList<DialogButton*> tabButtons;
    DialogButton* activeButton = nullptr;
    QHash<DialogButton*, TabData> tabData;
};
