/*
 * Builds a folder tree from a list of images, flattens it into table rows and turns button presses
 * into signals. exec sorts the images, buildTree groups them, and addRows fills the model along
 * with the maps that lead from rows and item ids back into the tree. Results come back by item id:
 * setRowState stores the new reason, and setLoading(id, false) displays it. The row maps hold
 * pointers into rootGroup, so the tree must not change between two exec calls. The busy counter
 * delays deletion while a request or the closing question is still on the stack.
 */
#include "app/saveload/relinkdialog.h"

#include "app/saveload/relinktabledelegate.h"
#include "framework/core/trstring.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/treeview.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const Context = "RelinkDialog";
// A dialog that grows taller than this when shown is cut back to it; the
// table scrolls.
constexpr int MaxOpeningHeight = 500;

QString translate(const char* text)
{
    return QCoreApplication::translate(Context, text);
}

TrString trString(const char* text)
{
    return TrString(QString::fromLatin1(Context), QString::fromUtf8(text));
}

// The folder parts of a path, without empty ones; none for a bare name.
QStringList folderParts(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // Skipping empty parts drops leading and doubled slashes: "/a//b/c.png" gives "a" and "b", and
    // "/c.png" gives an empty list, just like a bare name.
    return path.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Depth first: a group that holds nothing but one sub-folder gives way to
// it, so that a chain of such folders shows as one row.
void collapse(RelinkDialog::RelinkGroup& group)
{
    // The index stays put after a replacement, because the next sibling has moved into slot i. The
    // promoted folder goes to the end of the list and is visited again there, which changes
    // nothing since it was already collapsed as part of its parent. With images only in "a/b/",
    // the group "a/" is replaced by "a/b/".
    for (int i = 0; i < group.children.size();) {
        RelinkDialog::RelinkGroup& child = group.children[i];
        collapse(child);
        if (child.images.isEmpty() && child.children.size() == 1) {
            // The sub-folder has to be moved out before removeAt destroys its parent; the
            // reference child is invalid from then on.
            RelinkDialog::RelinkGroup only = child.children.takeFirst();
            group.children.removeAt(i);
            group.children.append(std::move(only));
            continue;
        }
        ++i;
    }
}

} // namespace

RelinkDialog::RelinkDialog(QWidget* parent)
    : QWidget(parent)
{
    // Registration lets the signals' argument types travel through queued connections.
    qRegisterMetaType<RelinkDialog::MissingImage>("RelinkDialog::MissingImage");
    qRegisterMetaType<RelinkDialog::RelinkGroup*>("RelinkDialog::RelinkGroup*");
    // Without a window flag, a widget that has a parent would be embedded in it instead of opening
    // as a window of its own.
    setWindowFlag(Qt::Dialog);
    setupUi();
}

void RelinkDialog::setupUi()
{
    frame.setupUi(this, trString("Missing external images"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(&frame);

    auto* content = new QFrame();
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(20);
    frame.contentLayout->addWidget(content);

    auto* textFrame = new QFrame(content);
    auto* textLayout = new QVBoxLayout(textFrame);
    textLayout->setContentsMargins(0, 7, 0, 7);
    // Wrapped: the dialog may open narrower than a line.
    for (const QString& text : {translate("Some local images could not be opened. Re-link or replace them below."),
                                translate("You can double click missing images later to re-link them.")}) {
        auto* label = new QLabel(text, textFrame);
        label->setWordWrap(true);
        textLayout->addWidget(label);
    }
    contentLayout->addWidget(textFrame);

    auto* tableFrame = new QFrame(content);
    auto* tableLayout = new QHBoxLayout(tableFrame);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    table = new TreeView(tableFrame, false);
    table->setObjectName(QStringLiteral("relinkTable"));
    delegate = new RelinkTableDelegate(table);
    table->setItemDelegate(delegate);
    model = new QStandardItemModel(0, 3, table);
    model->setHorizontalHeaderLabels({translate("Reason"), translate("Path"), translate("Solution")});
    table->setModel(model);
    connect(delegate, &ItemViewDelegate::buttonPressed, this, &RelinkDialog::handleButton);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMouseTracking(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setAlternatingRowColors(true);
    // The model is a flat list, so the view itself indents nothing; the delegate shifts the label
    // by the row's DepthRole instead.
    table->setIndentation(0);
    table->setItemsExpandable(false);
    table->setRootIsDecorated(false);
    QHeaderView* header = table->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(StateColumn, QHeaderView::Fixed);
    // exec counts the same 30 pixels when it works out the dialog's width; change both together.
    header->resizeSection(StateColumn, 30);
    header->setSectionResizeMode(PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ButtonColumn, QHeaderView::ResizeToContents);
    // Style values that arrived before the delegate existed were skipped by itemViewStyleChanged,
    // so they are handed over here.
    delegate->setItemViewStyle(itemViewStyle());
    tableLayout->addWidget(table);
    contentLayout->addWidget(tableFrame);

    auto* checkFrame = new QFrame(content);
    auto* checkLayout = new QHBoxLayout(checkFrame);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    deleteUnresolvedBox = new CheckBox(checkFrame);
    deleteUnresolvedBox->setChecked(deleteUnresolved);
    auto* checkLabel = new QLabel(translate("Delete unresolved"), checkFrame);
    checkLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    deleteUnresolvedBox->registerLabel(checkLabel);
    // The flag follows every change of the box, including the setChecked(false) made in finish.
    connect(deleteUnresolvedBox, &QCheckBox::toggled, this, [this](bool checked) { deleteUnresolved = checked; });
    checkLayout->addWidget(deleteUnresolvedBox);
    checkLayout->addWidget(checkLabel);
    checkLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    contentLayout->addWidget(checkFrame);

    doneButton = new DialogButton(translate("Done"), content);
    connect(doneButton, &QPushButton::clicked, this, &RelinkDialog::finish);
    contentLayout->addWidget(doneButton, 0, Qt::AlignCenter);

    setMinimumSize(400, 300);
}

// ---- Listing -------------------------------------------------------------------

void RelinkDialog::exec(QList<RelinkDialog::MissingImage> images)
{
    passedImages = std::move(images);
    // QString's ordering compares UTF-16 code units, case-sensitively.
    std::stable_sort(passedImages.begin(), passedImages.end(),
                     [](const MissingImage& a, const MissingImage& b) { return a.path < b.path; });
    // This replaces the tree that imageOfRow and groupOfRow point into. Both maps must be cleared
    // below before anything looks up a row, and addRows refills them from the finished tree.
    buildTree();

    model->removeRows(0, model->rowCount());
    rowOfItem.clear();
    imageOfRow.clear();
    groupOfRow.clear();
    int pathWidth = 0;
    addRows(rootGroup, -1, QString(), pathWidth);

    // The path column stretches: the dialog is widened until the longest
    // path fits, as far as the screen allows.
    ensurePolished();
    QStyleOptionViewItem option;
    option.font = font();
    int buttonWidth = 0;
    // Group rows carry a longer button text than image rows, so the widest button is measured over
    // all rows.
    for (int row = 0; row < model->rowCount(); ++row)
        buttonWidth = qMax(buttonWidth, delegate->sizeHint(option, model->index(row, ButtonColumn)).width());
    const int others = 30 + buttonWidth;
    const int padding = getRowPadding() + 2 * getColumnSpacing() + table->verticalScrollBar()->sizeHint().width()
                        + 2 * frame.getContentPadding() + 2 * table->frameWidth();
    // With a path of 1500 pixels, 120 for the other columns and 60 of padding, 1680 is wanted; a
    // screen 1920 wide limits that to 1536. Paths that still do not fit have no horizontal scroll
    // bar to reach them.
    int wanted = pathWidth + others + padding;
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen())
        wanted = qMin(wanted, screen->availableGeometry().width() * 4 / 5);
    // The width only grows here, so a dialog that is already wider keeps its size when it is
    // filled again.
    if (wanted > width())
        resize(wanted, height());
    show();

    // Taller, too, until every row shows; past the opening height the table
    // scrolls.
    int rowsHeight = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        rowsHeight += table->sizeHintForRow(row);
    // Measured after show, when the layout has given the viewport its real height. If the rows
    // need 360 pixels, the viewport has 120 and the dialog is 300 high, 240 are lacking and 540 is
    // cut to 500.
    const int missing = rowsHeight - table->viewport()->height();
    if (missing > 0 && height() < MaxOpeningHeight)
        resize(width(), qMin(height() + missing, MaxOpeningHeight));
}

void RelinkDialog::buildTree()
{
    rootGroup = RelinkGroup();
    for (const MissingImage& image : std::as_const(passedImages)) {
        RelinkGroup* group = &rootGroup;
        // The key grows by one folder per step: "/a/b/c.png" visits "a/" and then "a/b/". Since
        // the parts carry no empty names, "/a/b/" and "/a//b/" lead to the same group. An image
        // without folder parts stays in the root group.
        QString key;
        for (const QString& part : folderParts(image.path)) {
            key += part + QLatin1Char('/');
            auto found = std::find_if(group->children.begin(), group->children.end(),
                                      [&key](const RelinkGroup& child) { return child.path == key; });
            if (found == group->children.end()) {
                // Appending may move the siblings in memory, so the pointer is taken from the list
                // afterwards. The group that owns the list does not move.
                group->children.append(RelinkGroup{key, {}, {}});
                group = &group->children.last();
            } else {
                group = &*found;
            }
        }
        group->images.append(image);
    }
    // Collapsing moves groups around, so it has to be finished before addRows stores pointers to
    // them.
    collapse(rootGroup);
}

void RelinkDialog::addRows(RelinkGroup& group, int depth, const QString& parentFolder, int& pathWidth)
{
    // Texts are cut from the folders as the paths write them, so that a
    // folder keeps its leading "/" and an image row shows its file name.
    const QString folder = folderOf(group);
    const QFontMetrics metrics(font());
    // Appends one row and returns its number, which serves as the key of the row maps. It also
    // raises pathWidth to the widest text plus its indentation, and exec sizes the dialog from
    // that.
    auto addRow = [&](QStandardItem* state, const QString& text, const QString& toolTip, int rowDepth,
                      const QString& buttonText) {
        auto* path = new QStandardItem(text);
        path->setData(rowDepth, RelinkTableDelegate::DepthRole);
        path->setData(toolTip, Qt::ToolTipRole);
        auto* button = new QStandardItem(buttonText);
        model->appendRow({state, path, button});
        pathWidth = qMax(pathWidth, metrics.horizontalAdvance(text) + rowDepth * RelinkTableDelegate::DepthIndent);
        return model->rowCount() - 1;
    };

    // The root is passed with depth -1 and gets no row of its own; its folders and its direct
    // images both start at depth 0.
    if (depth >= 0) {
        auto* state = new QStandardItem();
        state->setData(int(RelinkTableDelegate::GroupRow), RelinkTableDelegate::StateRole);
        // The row shows just what its parent's row does not: "/a/b/" below "/a/" reads "b/", while
        // a collapsed "/a/b/" directly below the root reads in full.
        const int row = addRow(state, folder.mid(parentFolder.size()), folder, depth, translate("Re-link folder"));
        groupOfRow.insert(row, &group);
    }
    for (RelinkGroup& child : group.children)
        addRows(child, depth + 1, folder, pathWidth);
    for (MissingImage& image : group.images) {
        auto* state = new QStandardItem();
        const int row = addRow(state, image.path.mid(folder.size()), image.path, depth + 1, translate("Re-link"));
        imageOfRow.insert(row, &image);
        showRowReason(row);
        // Several items can share one image and therefore one row. An id listed under two images
        // ends up with the row added last.
        for (qint64 id : std::as_const(image.itemIds))
            rowOfItem.insert(id, row);
    }
}

// ---- Rows ------------------------------------------------------------------------

void RelinkDialog::showRowReason(int row)
{
    // Group rows are not in imageOfRow, so they keep the state set when they were added.
    const MissingImage* image = imageOfRow.value(row);
    if (!image)
        return;
    QStandardItem* state = model->item(row, StateColumn);
    state->setData(int(image->reason.type()), RelinkTableDelegate::StateRole);
    state->setData(image->reason.errorString(), Qt::ToolTipRole);
}

void RelinkDialog::setLoading(qint64 itemId, bool loading)
{
    // An id that is not listed is ignored. Only the displayed state is replaced while loading; the
    // reason stays in the image, ready for showRowReason.
    const auto row = rowOfItem.constFind(itemId);
    if (row == rowOfItem.cend())
        return;
    if (loading)
        model->item(*row, StateColumn)->setData(int(RelinkTableDelegate::Relinking), RelinkTableDelegate::StateRole);
    else
        showRowReason(*row);
    table->viewport()->update();
}

void RelinkDialog::setRowState(qint64 itemId, Error state)
{
    const auto row = rowOfItem.constFind(itemId);
    if (row == rowOfItem.cend())
        return;
    // Items that share a row also share this reason, so the state reported last wins. It is the
    // tree's copy that changes, and a later relinkRequested carries it.
    if (MissingImage* image = imageOfRow.value(*row))
        image->reason = std::move(state);
    table->viewport()->update();
}

void RelinkDialog::handleButton(const QModelIndex& index)
{
    // A slot may open a nested event loop and dispose of the dialog there. busy is 1 at that
    // point, so dispose merely sets its flag, and endRequest deletes the dialog once the signal
    // has returned.
    ++busy;
    if (const MissingImage* image = imageOfRow.value(index.row()))
        emit relinkRequested(*image);
    else if (RelinkGroup* group = groupOfRow.value(index.row()))
        emit massRelinkRequested(group);
    endRequest();
}

void RelinkDialog::endRequest()
{
    --busy;
    if (busy == 0 && disposeRequested)
        deleteLater();
}

void RelinkDialog::dispose()
{
    // The flag stays set, so whichever request brings busy back to 0 schedules the deletion.
    disposeRequested = true;
    if (busy == 0)
        deleteLater();
}

int RelinkDialog::keyEnd(const QString& imagePath, const QString& groupPath)
{
    // The key's parts are matched as whole folder names from the start of
    // the path, so that a name containing the key's text elsewhere, or
    // twice, is no match.
    const QStringList keyParts = groupPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // This is 0 for a bare name, so such a path matches no key but the empty one, for which the
    // result is 0.
    const int fileStart = int(imagePath.lastIndexOf(QLatin1Char('/'))) + 1;
    int pos = 0;
    for (const QString& part : keyParts) {
        while (pos < fileStart && imagePath.at(pos) == QLatin1Char('/'))
            ++pos;
        // For "/a/b/c.png" and the key "a/b/", fileStart is 5: "a" ends at 2, "b" ends at 4, and
        // the result is 5. For "/ab/c.png" and "a/", the character at 2 is "b" instead of a slash,
        // so the result is -1. Testing end against fileStart first keeps at(end) within the folder
        // part.
        const int end = pos + int(part.size());
        if (end >= fileStart || QStringView(imagePath).mid(pos, part.size()) != part
            || imagePath.at(end) != QLatin1Char('/'))
            return -1;
        pos = end + 1;
    }
    return pos;
}

QString RelinkDialog::relinkedPath(const QString& imagePath, const QString& groupPath, const QString& folder)
{
    int pos = keyEnd(imagePath, groupPath);
    if (pos < 0)
        return imagePath;
    const int fileStart = int(imagePath.lastIndexOf(QLatin1Char('/'))) + 1;
    // Extra slashes after the key are dropped, up to the file name. "/a//b/c.png" with the key
    // "a/" and the folder "/x" has pos move from 3 to 4 and becomes "/x/b/c.png".
    while (pos < fileStart && imagePath.at(pos) == QLatin1Char('/'))
        ++pos;
    QString result = folder;
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result + imagePath.mid(pos);
}

QString RelinkDialog::folderOf(const RelinkGroup& group)
{
    // Every image below the group lies in its folder; the first one says how
    // the folder is written.
    const RelinkGroup* holder = &group;
    // Going down the first children suffices, because buildTree creates folders just for images,
    // so each branch ends in a group that has some.
    while (holder->images.isEmpty() && !holder->children.isEmpty())
        holder = &holder->children.first();
    if (holder->images.isEmpty())
        return QString();
    const QString& path = holder->images.first().path;
    const int end = keyEnd(path, group.path);
    // The root's empty key ends at 0 and yields an empty folder, which is why rows directly below
    // the root show their whole path.
    return end < 0 ? QString() : path.left(end);
}

// ---- Ending ------------------------------------------------------------------------

void RelinkDialog::finish()
{
    // Held across the question's event loop: the question lives on this stack frame with the
    // dialog as its parent, so the dialog must outlive it.
    ++busy;
    if (deleteUnresolved && !disposeRequested) {
        ConfirmButton keep(trString("Keep"), QDialog::Accepted, ConfirmButton::Primary);
        // Keep and Delete both answer Accepted, so the slot is what tells them apart: it clears
        // the flag that deleteUnresolvedChecked reports. It must be set before keep is copied into
        // the button list.
        keep.setSlot([this] {
            deleteUnresolved = false;
            deleteUnresolvedBox->setChecked(false);
        });
        ConfirmDialog question(this, trString("Delete unresolved warning"),
                               {ConfirmButton(trString("Delete"), QDialog::Accepted, ConfirmButton::Dangerous), keep,
                                ConfirmButton(trString("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
        const int answer =
            question.exec(translate("Are you sure you want to delete all unresolved missing images?<br><br>If you "
                                    "keep them they can be re-linked at a later time."),
                          nullptr, QDialog::Accepted);
        // After Cancel the dialog stays open and the pass goes on.
        if (answer != QDialog::Accepted) {
            endRequest();
            return;
        }
    }
    // Closing emits relinkingDone while busy is still raised, so a slot that calls dispose leaves
    // the deletion to endRequest.
    close();
    endRequest();
}

void RelinkDialog::keyPressEvent(QKeyEvent* event)
{
    // Nothing reaches the window behind, whose shortcuts would edit the
    // scene the dialog works on.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    event->accept();
}

void RelinkDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The same limit as in exec, which enlarges the dialog after show and so after this check.
    if (height() > MaxOpeningHeight) {
        frame.hide();
        resize(width(), MaxOpeningHeight);
        frame.show();
    }
}

void RelinkDialog::hideEvent(QHideEvent* event)
{
    // The flag and lists are still intact here for a slot to read. Calling dispose from the slot
    // at most schedules the deletion, so the base handler still runs on a living object.
    emit relinkingDone();
    QWidget::hideEvent(event);
}

// ---- Style -------------------------------------------------------------------------

void RelinkDialog::itemViewStyleChanged()
{
    // The style sheet sets the values before the delegate exists too.
    if (!delegate)
        return;
    delegate->setItemViewStyle(itemViewStyle());
    table->viewport()->update();
}

// The delegate holds the three colours, so these accessors need setupUi to have created it.
QColor RelinkDialog::getFailColor() const { return delegate->getFailColor(); }
QColor RelinkDialog::getNotFoundColor() const { return delegate->getNotFoundColor(); }
QColor RelinkDialog::getRelinkedColor() const { return delegate->getRelinkedColor(); }
void RelinkDialog::setFailColor(const QColor& color) { delegate->setFailColor(color); }
void RelinkDialog::setNotFoundColor(const QColor& color) { delegate->setNotFoundColor(color); }
void RelinkDialog::setRelinkedColor(const QColor& color) { delegate->setRelinkedColor(color); }
