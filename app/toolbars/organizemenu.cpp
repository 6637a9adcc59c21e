/*
 * Builds a grid of tab buttons that stands in for the hidden tab bar of a QTabWidget. A tab
 * button's action sets the current page, and the page change then comes back through markTab,
 * which moves the mark to the matching button. Button and page are paired by index alone, so
 * addTab has to be called in index order. The buttons on the pages carry actions looked up by
 * name.
 */
#include "app/toolbars/organizemenu.h"

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/ovassert.h"
#include "framework/core/translator.h"
#include "framework/widgets/menuutils.h"
#include "framework/widgets/toolbarbutton.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

namespace {

const QString Context = QStringLiteral("OrganizeMenu");

TrString organizeText(const QString& text)
{
    return TrString(Context, text);
}

// A name that is not registered gives a button without an action.
QList<Action*> actionList(Action* action)
{
    return action ? QList<Action*>{action} : QList<Action*>{};
}

void rename(QWidget* widget, const QString& name)
{
    // Style sheet rules that select by object name are not applied again when the name of a
    // polished widget changes, so the style is taken off and put back on.
    widget->setObjectName(name);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

OrganizeMenu::OrganizeMenu(QWidget* parent)
    : PopupWidget(parent)
{
    setObjectName(QStringLiteral("organizemenu"));
    content = new QFrame(this);
    layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    title = new QLabel(content);
    layout->addWidget(title, 0, 1, Qt::AlignHCenter);
    tabs = new QTabWidget(content);
    tabs->tabBar()->hide();
    // Connected before the first tab exists, so that its button is marked as
    // soon as it is made.
    connect(tabs, &QTabWidget::currentChanged, this, &OrganizeMenu::markTab);

    // The buttons fill three columns from row 1: tabs 0 to 2 take row 1, tabs 3 and 4 take the
    // first two cells of row 2.
    addTab(1, 0, organizeText(QStringLiteral("Send to...")),
           {QStringLiteral("Send To Back"), QStringLiteral("Send To Front")});
    addTab(1, 1, organizeText(QStringLiteral("Arrange by...")),
           {QStringLiteral("Optimal"), QStringLiteral("By Name"), QStringLiteral("By Addition")});
    addTab(1, 2, organizeText(QStringLiteral("Align...")),
           {QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Right"), QStringLiteral("Bottom")});
    addTab(1, 3, organizeText(QStringLiteral("Distribute...")),
           {QStringLiteral("Distribute Horizontal"), QStringLiteral("Distribute Vertical")});
    addTab(1, 4, organizeText(QStringLiteral("Normalize...")),
           {QStringLiteral("Height"), QStringLiteral("Width"), QStringLiteral("Size"),
            QStringLiteral("Normalize Scale")});

    Action* stack = ActionHandler::instance
        ? MenuUtils::getActionByName(*ActionHandler::instance, QStringLiteral("Stack"), parent)
        : nullptr;
    // Takes row 2, column 2, the cell the five tab buttons leave free. A sixth tab would land on
    // the same cell.
    auto* stackButton = new ToolbarButton(content, actionList(stack), ToolbarButton::PopupWithArrow);
    stackButton->setShowLabel(true);
    layout->addWidget(stackButton, 2, 2);

    auto* separator = new QWidget(content);
    separator->setObjectName(QStringLiteral("horizontalSeparator"));
    layout->addWidget(separator, 3, 0, 1, 3);
    layout->addWidget(tabs, 4, 0, 1, 3);
    setContentWidget(content);

    const auto retranslate = [this] { title->setText(organizeText(QStringLiteral("Organize")).tr()); };
    new Translator(this, retranslate);
    retranslate();
}

void OrganizeMenu::addTab(int firstRow, int index, const TrString& tabTitle, const QList<QString>& actionNames)
{
    QWidget* host = parentWidget();
    if (ActionHandler* actions = ActionHandler::instance) {
        Action* tabAction = actions->createAction(QStringLiteral("%1Tab").arg(tabTitle.tr()), tabTitle, TrString(),
                                                  content, ActionBinding(ActionBinding::Trigger), ActionCondition(),
                                                  Action::ActionFlags());
        connect(tabAction, &QAction::triggered, this, [this, index] { tabs->setCurrentIndex(index); });
        auto* button = new ToolbarButton(content, tabAction);
        button->setShowLabel(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(QStringLiteral("tabButton"));
        // Taken before the append, so it is the new button's own position: k = 3 gives the second
        // button row, column 0.
        const int k = int(tabButtons.size());
        layout->addWidget(button, firstRow + k / 3, k % 3);
        tabButtons.append(button);
    }

    auto* page = new QWidget();
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    const int count = int(actionNames.size());
    for (int i = 0; i < count; ++i) {
        Action* action = ActionHandler::instance
            ? MenuUtils::getActionByName(*ActionHandler::instance, actionNames.at(i), host)
            : nullptr;
        auto* button = new ToolbarButton(page, actionList(action), ToolbarButton::PopupWithArrow);
        button->setShowLabel(true);
        button->setFocusPolicy(Qt::NoFocus);
        // A button alone in the last row stands in the middle.
        const bool alone = count % 3 == 1 && i == count - 1;
        // With four actions the last one (i = 3) goes to row 1, column 1; with two, both stay in
        // row 0, columns 0 and 1.
        grid->addWidget(button, i / 3, alone ? 1 : i % 3);
    }
    // Inserting the first page emits currentChanged at once, and markTab then looks up button 0,
    // so the tab button must already be in the list.
    tabs->insertTab(index, page, QString());
}

void OrganizeMenu::markTab(int index)
{
    OV_ASSERT(index < tabButtons.count(), "Mismatch between nof tabs and tab buttons detected.");
    // QTabWidget reports -1 when it has no page left; that passes the assertion above and stops
    // here.
    if (index < 0 || index >= tabButtons.count())
        return;
    ToolbarButton* button = tabButtons.at(index);
    rename(button, QStringLiteral("activeTabButton"));
    // There is no marked button the first time, and marking the same button again must not take
    // its mark away.
    if (activeTabButton && activeTabButton != button)
        rename(activeTabButton, QStringLiteral("tabButton"));
    activeTabButton = button;
}
