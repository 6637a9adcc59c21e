#include "framework/frames/commandpalette.h"

#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/fuzzysearch.h"
#include "framework/frames/commandpalettemodel.h"
#include "framework/widgets/itemviewdelegate.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/treeview.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>

namespace {

const QString PaletteActionName = QStringLiteral("Command Palette");

// The matcher reports byte offsets into the UTF-8 text, in pattern order and
// possibly repeated; the delegate highlights ascending character positions
// of the QString. Texts outside ASCII would otherwise light up the wrong
// letters.
std::vector<int> characterPositions(const QString& text, const std::vector<int>& bytePositions)
{
    std::vector<int> unitOfByte;
    unitOfByte.reserve(std::size_t(text.size()));
    for (int unit = 0; unit < text.size(); ++unit) {
        const QChar c = text.at(unit);
        int bytes = 3; // the rest of the BMP, and a lone surrogate as its replacement
        if (c.unicode() < 0x80)
            bytes = 1;
        else if (c.unicode() < 0x800)
            bytes = 2;
        else if (c.isHighSurrogate() && unit + 1 < text.size() && text.at(unit + 1).isLowSurrogate())
            bytes = 4;
        unitOfByte.insert(unitOfByte.end(), std::size_t(bytes), unit);
        if (bytes == 4)
            ++unit;
    }

    std::vector<int> positions;
    positions.reserve(bytePositions.size());
    for (int byte : bytePositions) {
        if (byte >= 0 && std::size_t(byte) < unitOfByte.size())
            positions.push_back(unitOfByte[std::size_t(byte)]);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

// A continuous action runs while its keys are held; a click here cannot
// drive it.
bool isDisabled(const Action* action)
{
    return !action->isEnabled() || action->getBinding(0).type != ActionBinding::Trigger;
}

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

CommandPalette::CommandPalette(QWidget* parent)
    : ToolWindow(parent)
{
    setupUi();
}

CommandPalette::~CommandPalette() = default;

void CommandPalette::setupUi()
{
    setObjectName(QStringLiteral("CommandPalette"));
    setWindowTitle(QCoreApplication::translate("CommandPalette", "Command Palette"));
    resize(500, 300);

    edit = new LineEdit(LineEdit::ShowClearButton, this);
    list = new TreeView(this, false);
    // Typing always goes to the filter; the list only shows the choice.
    setFocusProxy(edit);
    list->setFocusProxy(edit);
    edit->installEventFilter(this);
    list->installEventFilter(this);

    list->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAlternatingRowColors(true);
    list->setItemsExpandable(false);
    list->setRootIsDecorated(false);
    list->setIndentation(0);
    list->setNavigateByTyping(false);
    list->setHeaderHidden(true);
    getFrame().contentLayout->addWidget(edit);
    getFrame().contentLayout->addWidget(list);

    model = new QStandardItemModel(0, 2, list);
    proxy = new CommandPaletteModel(list);
    proxy->setSourceModel(model);
    proxy->sort(0, Qt::DescendingOrder);
    list->setModel(proxy);
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CommandPalette::markSelectedShortcut);
    delegate = new ItemViewDelegate(list, {ItemViewDelegate::LabelColumn, ItemViewDelegate::RightLabelColumn});
    list->setItemDelegate(delegate);
    list->header()->setStretchLastSection(false);

    connect(edit, &QLineEdit::textChanged, this, &CommandPalette::filter);
    connect(list, &QAbstractItemView::activated, this, &CommandPalette::trigger);
    // Unlike other tool windows the palette is there to be typed into.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    hide();
}

void CommandPalette::populateActions()
{
    ActionHandler* handler = ActionHandler::instance;
    if (!handler)
        return;
    const QMap<QString, QList<QAction*>> actions = handler->getActions();
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        if (it.key() == PaletteActionName)
            continue;
        // Several actions may share a name, each for its own state (the
        // canvas's "Undo" of a crop beside the window's); as in the menus,
        // the first that can run stands for them.
        Action* action = nullptr;
        for (QAction* candidate : it.value()) {
            auto* listed = qobject_cast<Action*>(candidate);
            if (!listed || !(listed->getActionFlags() & Action::UserAction)
                || (listed->getActionFlags() & Action::AllowEmptyBinding))
                continue;
            if (!action || (isDisabled(action) && !isDisabled(listed)))
                action = listed;
        }
        if (!action)
            continue;

        const bool disabled = isDisabled(action);
        const QString name = action->getLongDisplayName().tr();

        auto* nameItem = new QStandardItem(name);
        nameItem->setEditable(false);
        nameItem->setData(QVariant::fromValue(action), ActionRole);
        const TrString description = action->getDescription();
        if (!description.isEmpty())
            nameItem->setToolTip(QStringLiteral("<b>%1</b><p>%2</p>").arg(name, description.tr()));

        auto* shortcutItem = new QStandardItem(action->getShortcutString());
        shortcutItem->setEditable(false);
        shortcutItem->setData(disabledColor, Qt::ForegroundRole);
        if (disabled) {
            nameItem->setData(disabledColor, Qt::ForegroundRole);
            nameItem->setData(true, DisabledRole);
            shortcutItem->setData(true, DisabledRole);
        }
        model->appendRow({nameItem, shortcutItem});
    }
}

void CommandPalette::show(const QString& text)
{
    const int previousRow = list->currentIndex().row();
    model->removeRows(0, model->rowCount());
    edit->selectAll();
    edit->setFocus();
    // The rows take their grey from the style sheet, which a palette never
    // shown yet has not had applied.
    ensurePolished();
    populateActions();

    if (!text.isEmpty()) {
        // Setting the same text again would neither filter the new rows nor
        // end the selection, and the next typed letter must add to the text.
        if (edit->text() == text) {
            edit->deselect();
            edit->end(false);
            filter(text);
        } else {
            edit->setText(text);
        }
    } else {
        filter(edit->text());
        if (previousRow >= 0 && previousRow < proxy->rowCount())
            list->setCurrentIndex(proxy->index(previousRow, 0));
    }

    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    delegate->setItemViewStyle(itemViewStyle());

    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->isWindow() ? owner->geometry()
                                             : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        QRect placed(QPoint(), size());
        placed.moveCenter(area.center());
        QWidget::move(placed.topLeft());
    }
    QWidget::show();
    raise();
    activateWindow();
}

void CommandPalette::filter(const QString& text)
{
    const QByteArray patternBytes = text.toUtf8();
    FuzzySearch::InputPattern pattern(std::string_view(patternBytes.constData(), std::size_t(patternBytes.size())));
    {
        // One re-sort after all rows are scored instead of one per row.
        const QSignalBlocker blocker(model);
        for (int row = 0; row < model->rowCount(); ++row) {
            QStandardItem* item = model->item(row, 0);
            if (text.isEmpty()) {
                item->setData(QVariant(), ScoreRole);
                item->setData(QVariant(), HighlightRole);
                continue;
            }
            const QString name = item->text();
            const QByteArray nameBytes = name.toUtf8();
            const FuzzySearch::PatternMatch match = FuzzySearch::FuzzyMatch(
                pattern, std::string_view(nameBytes.constData(), std::size_t(nameBytes.size())),
                FuzzySearch::PlainMatch);
            item->setData(match.score, ScoreRole);
            item->setData(QVariant::fromValue(characterPositions(name, match.positions)), HighlightRole);
        }
    }
    proxy->invalidate();

    selectTopRow();
    // The row under a tool tip may have changed; let the tip follow.
    QHelpEvent help(QEvent::ToolTip, QPoint(0, 0), QPoint(0, 0));
    QCoreApplication::sendEvent(this, &help);
}

void CommandPalette::selectTopRow()
{
    if (proxy->rowCount() > 0)
        list->setCurrentIndex(proxy->index(0, 0));
}

void CommandPalette::markSelectedShortcut(const QModelIndex& current, const QModelIndex& previous)
{
    const auto mark = [this](const QModelIndex& index, bool selected) {
        if (!index.isValid())
            return;
        QStandardItem* shortcut = model->itemFromIndex(proxy->mapToSource(index.siblingAtColumn(1)));
        // A disabled row keeps its grey wherever it is.
        if (!shortcut || shortcut->data(DisabledRole).toBool())
            return;
        shortcut->setData(selected && getTextSelectedColor().isValid() ? getTextSelectedColor() : disabledColor,
                          Qt::ForegroundRole);
    };
    mark(previous, false);
    mark(current, true);
}

void CommandPalette::trigger(const QModelIndex& index)
{
    auto* action = index.data(ActionRole).value<Action*>();
    if (!action || index.data(DisabledRole).toBool() || !action->isEnabled())
        return;
    // Hidden first, so that a dialog the action opens is not covered by the
    // palette, which stays on top.
    hide();
    action->trigger(Action::Other);
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit && watched != list)
        return ToolWindow::eventFilter(watched, event);
    // Presses only: the shortcut override that comes first for the same key
    // must not run the row a second time.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == list) {
        if (!isReturn(key))
            return false;
        trigger(list->currentIndex());
        return true;
    }
    if (isReturn(key) || key == Qt::Key_Up || key == Qt::Key_Down) {
        QCoreApplication::sendEvent(list, event);
        return true;
    }
    return false;
}

void CommandPalette::setVisible(bool visible)
{
    // The palette took the keyboard when it opened; give it back to the
    // window it was opened from, unless another application has it by now.
    // Asked before hiding: a hidden window is no longer the active one.
    const bool handBack = !visible && isVisible() && isActiveWindow() && parentWidget();
    ToolWindow::setVisible(visible);
    if (handBack)
        parentWidget()->window()->activateWindow();
}
