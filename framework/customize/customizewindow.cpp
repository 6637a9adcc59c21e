#include "framework/customize/customizewindow.h"

#include "framework/core/ovassert.h"
#include "framework/core/translator.h"
#include "framework/customize/customizewindowtab.h"
#include "framework/customize/widgetfilterer.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/scrollarea.h"
#include "framework/widgets/timedlineedit.h"

#include <QBoxLayout>
#include <QFrame>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <utility>

namespace {

// Style-sheet rules by object name apply only after a re-polish.
void rename(QWidget* widget, const QString& name)
{
    widget->setObjectName(name);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QWidget* pageWidget(CustomizeWindowTab* tab)
{
    return dynamic_cast<QWidget*>(tab);
}

} // namespace

CustomizeWindow::CustomizeWindow(QWidget* parent, const TrString& title)
    : Dialog(parent)
{
    frame.setupUi(this, title);
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(&frame);

    auto* tabBar = new QFrame(this);
    tabBar->setObjectName(QStringLiteral("tabBar"));
    tabBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tabBarLayout = new QVBoxLayout(tabBar);
    tabBarLayout->setContentsMargins(0, 0, 0, 0);
    frame.contentLayout->setDirection(QBoxLayout::LeftToRight);
    frame.contentLayout->addWidget(tabBar);

    filterFrame = new QFrame(tabBar);
    auto* filterLayout = new QHBoxLayout(filterFrame);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    auto* searchIcon = new IconButton(QStringLiteral(":/ov/icons/search.svg"), filterFrame);
    searchIcon->setObjectName(QStringLiteral("searchIcon"));
    // A sign, not a button.
    searchIcon->setEnabled(false);
    filterEdit = new TimedLineEdit(LineEdit::ShowClearButton, 500, filterFrame);
    filterLayout->addWidget(searchIcon);
    filterLayout->addWidget(filterEdit);
    frame.contentWidget->setFocusProxy(filterEdit);
    connect(filterEdit, &TimedLineEdit::textEditingTimedOut, this, &CustomizeWindow::filterTabs);
    tabBarLayout->addWidget(filterFrame);

    tabScrollArea = new ScrollArea(tabBar);
    tabScrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Never shorter than its buttons: squeezed by a short window it would
    // shrink to a strip that shows one and a half tabs and scrolls, while the
    // spacer below kept its room. The window cannot be made shorter than the
    // column instead.
    tabScrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* buttonFrame = new QFrame();
    tabButtonLayout = new QVBoxLayout(buttonFrame);
    tabButtonLayout->setContentsMargins(0, 0, 0, 0);
    // Gathers the buttons at the top.
    tabButtonLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabScrollArea->setWidget(buttonFrame);
    tabBarLayout->addWidget(tabScrollArea);
    tabBarLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));

    tabWidget = new QTabWidget(this);
    tabWidget->tabBar()->hide();
    tabWidget->setFocusProxy(tabBar);
    connect(tabWidget, &QTabWidget::currentChanged, this, &CustomizeWindow::markActiveButton);
    frame.contentLayout->addWidget(tabWidget, 1);

    setFocusPolicy(Qt::ClickFocus);

    new Translator(this, [this] { retranslate(); });
}

CustomizeWindow::~CustomizeWindow()
{
    tabData.clear();
    tabButtons.clear();
}

void CustomizeWindow::addTab(CustomizeWindowTab* tab, const TrString& name, const QString& iconPath, int position)
{
    auto* button = new DialogButton(name.tr(), iconPath);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setObjectName(QStringLiteral("tabButton"));
    if (position < 0)
        tabButtons.append(button);
    else
        tabButtons.insert(position, button);
    connect(button, &QPushButton::clicked, this, [this, button] {
        const int index = tabButtons.indexOf(button);
        if (index >= 0)
            tabWidget->setCurrentIndex(index);
    });
    tabButtonLayout->insertWidget(position < 0 ? tabButtonLayout->count() - 1 : position, button, 0, Qt::AlignTop);
    // The buttons sit in the scroll area's viewport, outside the column's
    // layout: without this the column keeps the height it was laid out with,
    // which for pages added just before the first show is that of an empty
    // column.
    tabScrollArea->updateGeometry();

    // The data comes first: adding the first page makes it current, which
    // marks its button.
    tabData.insert(button, TabData{name, tab});
    tabWidget->insertTab(position, pageWidget(tab), name.tr());
}

void CustomizeWindow::setContentBuilder(std::function<void()> builder)
{
    contentBuilder = std::move(builder);
}

void CustomizeWindow::ensureContent()
{
    // Taken first: the builder adds tabs, which must not run it again.
    if (const std::function<void()> builder = std::exchange(contentBuilder, nullptr))
        builder();
}

void CustomizeWindow::setVisible(bool visible)
{
    // Built before the show, so that the pages are laid out and styled with
    // the window instead of popping in after it.
    if (visible)
        ensureContent();
    Dialog::setVisible(visible);
}

void CustomizeWindow::setActiveTab(int index)
{
    ensureContent();
    tabWidget->setCurrentIndex(index);
}

void CustomizeWindow::setActiveTab(QWidget* page)
{
    // The page may exist before the window holds it.
    ensureContent();
    tabWidget->setCurrentWidget(page);
}

void CustomizeWindow::setTabBarBottomWidget(QWidget* widget)
{
    tabBarLayout->addWidget(widget);
}

void CustomizeWindow::setFilterVisible(bool visible)
{
    filterFrame->setVisible(visible);
}

void CustomizeWindow::setFilter(const QString& text)
{
    ensureContent();
    filterEdit->setText(text);
    filterTabs(text);
}

void CustomizeWindow::filterTabs(const QString& text)
{
    if (!filterFrame->isVisible())
        return;
    ensureContent();
    if (tabButtons.isEmpty())
        return;

    // A current tab that the search hides gives way to the nearest visible
    // tab before it, else to the first visible one after it.
    int lastVisible = -1;
    bool currentHidden = false;
    for (int i = 0; i < tabButtons.size(); ++i) {
        DialogButton* button = tabButtons.at(i);
        const TabData data = tabData.value(button);
        const QString name = data.name.tr();
        QString highlighted;
        bool visible = true;
        if (WidgetFilterer::matchesString(text, name, highlighted)) {
            button->setText(highlighted);
            data.tab->filter(text, CustomizeWindowTab::TabNameMatches);
        } else {
            button->setText(name);
            visible = data.tab->filter(text, CustomizeWindowTab::NoFilterOptions);
        }

        if (visible) {
            if (currentHidden) {
                tabWidget->setCurrentIndex(i);
                currentHidden = false;
            }
            lastVisible = i;
        }
        button->setVisible(visible);
        if (!visible && i == tabWidget->currentIndex()) {
            if (lastVisible >= 0)
                tabWidget->setCurrentIndex(lastVisible);
            else
                currentHidden = true;
        }
    }
}

void CustomizeWindow::showEvent(QShowEvent* event)
{
    filterEdit->clear();
    filterTabs(QString());
    QDialog::showEvent(event);
}

void CustomizeWindow::markActiveButton(int index)
{
    if (index < 0)
        return;
    if (index >= tabButtons.count()) {
        ::ovassert::fail("operator()", "index < tabButtons.count()",
                         QStringLiteral("Mismatch between settings tabs and tab buttons detected."));
        return;
    }
    DialogButton* button = tabButtons.at(index);
    rename(button, QStringLiteral("activeTabButton"));
    if (activeButton && activeButton != button)
        rename(activeButton, QStringLiteral("tabButton"));
    activeButton = button;
}

void CustomizeWindow::retranslate()
{
    filterEdit->clear();
    QMetaObject::invokeMethod(this, [this] { filterTabs(QString()); }, Qt::QueuedConnection);
    tabScrollArea->updateGeometry();
}
