/*
 * Finds autosaves in the temporary folder whose instances are gone, deletes empty and already
 * saved ones and offers the rest for restoring or discarding. The constructor scans and, if
 * something was found, builds the widgets; the rows follow once an event loop runs. A lone entry
 * is announced by signal and ends the dialog. With several, a signal is emitted and newly appeared
 * instances are polled until one confirms that it has the file open. The entry objects carry the
 * state shared by scanning, polling and the final discard, which exec() performs after its loop
 * has ended.
 */
#include "app/saveload/autosaverecoverydialog.h"

#include "app/saveload/autosavefiles.h"
#include "app/saveload/autosaveselecttabledelegate.h"
#include "framework/widgets/treeview.h"
#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializer.h"
#include "framework/core/colorutils.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/trstring.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLockFile>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// Heads the list of single failures that discardEntries() collects, so that several files that
// could not be removed lead to one message.
const Error::Code autosavediscerr = Error::_registerErrorMessage(
    "autosavediscerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to discard stale autosaves.")));

// Both helpers below look texts up under this context, so it has to agree with the one used in the
// translation files.
const char* const Context = "AutoSaveRecoveryDialog";
constexpr int PingTimeoutMs = 5000;
constexpr auto StreamVersion = QDataStream::Qt_5_15; // stream version 19

QString translate(const char* text)
{
    return QCoreApplication::translate(Context, text);
}

// Passes on the context and the source text instead of a finished translation, unlike translate(),
// which looks the text up at the time of the call.
TrString trString(const char* text)
{
    return TrString(QString::fromLatin1(Context), QString::fromUtf8(text));
}

// Whether a process holds the lock file: an instance that is alive but too
// busy to answer still holds it, while a crashed one has lost it with its
// process. The lock is only probed, never taken, so a stale lock file stays
// for the temporary folder's own clean-up.
bool lockFileHeld(const QString& path)
{
#ifdef Q_OS_UNIX
    // A file that cannot be opened, for instance because there is none, counts as not held.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock is refused with EWOULDBLOCK while another process has an exclusive one. If it
    // is granted, closing the descriptor gives it back at once. LOCK_NB keeps the probe from
    // waiting for the holder.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    // Elsewhere the holder opens its lock file without sharing.
    QFile file(path);
    return file.exists() && !file.open(QIODevice::ReadOnly);
#endif
}

// The path and the file's own messages go into rich text: they are escaped.
QString locationBlock(const QString& location, const QString& modified, const QString& size)
{
    // All six values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a path that contains "%1" would itself be taken for a place to fill.
    return translate("<b>%0</b><br>%3<br><br><b>%1</b><br>%4<br><br><b>%2</b><br>%5")
        .arg(translate("Location"), translate("Modified"), translate("Size"), location.toHtmlEscaped(),
             modified.toHtmlEscaped(), size.toHtmlEscaped());
}

} // namespace

// Both objects are created without a parent, so nothing else deletes them. Either may still be
// null if the row was never asked to restore, which delete accepts.
AutoSaveRecoveryDialog::AutoSaveRestoreEntry::~AutoSaveRestoreEntry()
{
    delete retryTimer;
    delete spinner;
}

AutoSaveRecoveryDialog::AutoSaveRecoveryDialog(LocalServer& localServer, SceneSerializer& serializer,
                                               QWidget* parent)
    : Dialog(parent)
    , localServer(localServer)
    , serializer(serializer)
{
    // The Restore cells carry their entry as this pointer type inside a QVariant.
    qRegisterMetaType<AutoSaveRecoveryDialog::AutoSaveRestoreEntry*>();
    scan();
    // With nothing to offer, no widgets are built and exec() returns at once, which is why later
    // methods test their widget pointers first.
    if (entries.isEmpty())
        return;
    for (const AutoSaveRestoreEntry* entry : std::as_const(entries))
        qInfo().noquote() << QStringLiteral("Offering the autosave of an earlier session: ") + entry->path;
    setupUi();
    // Queued, so the constructor returns with an empty table and the rows are added when an event
    // loop next runs.
    QMetaObject::invokeMethod(this, &AutoSaveRecoveryDialog::fillTable, Qt::QueuedConnection);
}

AutoSaveRecoveryDialog::~AutoSaveRecoveryDialog()
{
    // Each entry owns its timer and spinner, whose connections lead here.
    qDeleteAll(entries);
}

// --- finding and cleaning -------------------------------------------------

bool AutoSaveRecoveryDialog::ownerRunning(const QString& key) const
{
    // This call blocks, and scan() makes it from the constructor for each foreign autosave, so a
    // silent instance can delay the start by the ping timeout. The lock file is consulted only if
    // the ping fails.
    if (localServer.sendCommand(key, QStringLiteral("ping"), QByteArray(), PingTimeoutMs, nullptr))
        return true;
    return lockFileHeld(localServer.getTempFolderPath() + QLatin1Char('/') + key + QStringLiteral(".lock"));
}

void AutoSaveRecoveryDialog::scan()
{
    const QString folder = localServer.getTempFolderPath();
    // QDir::Time sorts by modification time with the newest first, and the table keeps that order.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*AutoSave.mrb")},
                                                     QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        // The owner's key is the text before the first underscore, taken from the part before the
        // first dot: "abc_AutoSave.mrb" becomes "abc_AutoSave" and then the key "abc". A plain
        // "AutoSave.mrb" yields a single part, names no owner and is passed over.
        const QStringList parts = name.section(QLatin1Char('.'), 0, 0).split(QLatin1Char('_'));
        if (parts.size() < 2)
            continue;
        const QString& key = parts.first();
        // The own key is compared first, so this instance never pings itself.
        if (key == localServer.getKey() || ownerRunning(key))
            continue;

        // Its instance is gone, possibly in the middle of a write: what
        // that write left half done is undone first, or the file could be
        // neither read nor restored.
        const Result<EmptyResultType> settled = serializer.rollBackInterruptedWrite(path);
        // A failed roll-back is turned into a failed file info, so that both steps share the
        // classification below and the file is not read after a roll-back that did not work.
        const Result<SceneSerializer::FileInfo> info =
            settled.isError() ? Result<SceneSerializer::FileInfo>(settled.error()) : serializer.getFileInfo(path);
        const Error::Type type = info.error().type();
        // These two errors still give a row, so the user learns of the file, but it cannot be
        // restored. They differ later: discarding deletes a corrupt autosave and leaves a locked
        // one alone.
        if (type == Error::Failure || type == Error::DatabaseLocked) {
            AutoSaveRestoreEntry* entry = createEntry(path);
            const bool corrupt = type == Error::Failure;
            entry->restorable = false;
            entry->state = corrupt ? AutoSaveRestoreEntry::Corrupt : AutoSaveRestoreEntry::Locked;
            entry->title = (corrupt ? translate("Unknown (Corrupt) %0 (%1)") : translate("Unknown (Locked) %0 (%1)"))
                               .arg(entry->modified, entry->size);
            entry->description =
                translate("<b>%0<br>%1</b><br><br>%2")
                    .arg(corrupt ? translate("This autosave contains errors:")
                                 : translate("This autosave is not available to read/write:"),
                         info.error().errorString().toHtmlEscaped(),
                         locationBlock(path, entry->modified, entry->size));
            continue;
        }
        // Any other error leaves the file where it is, without a row.
        if (type != Error::NoError)
            continue;

        // Nothing would be lost with these, so they go without a question. A removal that fails is
        // only logged, and the file is met again by the next scan.
        if (info.value().empty || info.value().saved) {
            const char* reason = info.value().empty ? "empty," : "already saved,";
            const Error error = removeAutoSaveFiles(path);
            if (error.isError())
                qWarning() << "Failed cleaning up stale," << reason << "autosave from previous session:"
                           << qPrintable(error.errorString());
            else
                qInfo() << "Cleaned up stale," << reason << "autosave from previous session:" << path;
            continue;
        }

        AutoSaveRestoreEntry* entry = createEntry(path);
        const QString scenePath = info.value().lastLoadPath;
        // Without a scene path there is no file name to show, so the autosave's date and size form
        // the title and the location is that of the autosave itself.
        if (scenePath.isEmpty()) {
            entry->title = translate("Unsaved %0 (%1)").arg(entry->modified, entry->size);
            entry->description = locationBlock(path, entry->modified, entry->size);
            continue;
        }
        entry->title = QFileInfo(scenePath).fileName();
        const QString location = locationBlock(scenePath, entry->modified, entry->size);
        const QFileInfo sceneFile(scenePath);
        // Only a strictly earlier time counts as older: an autosave from 10:00 beside a scene
        // saved at 10:05 gets the warning, one with the same time does not. Nor does one whose
        // scene file no longer exists. The state makes handleRestore() ask before it goes on.
        if (sceneFile.exists() && QFileInfo(path).lastModified() < sceneFile.lastModified()) {
            entry->state = AutoSaveRestoreEntry::OlderThanSaveFile;
            entry->description = translate("<b>%0</b><br><br>%1")
                                     .arg(translate("This autosave is older than the existing save file."), location);
        } else {
            entry->description = location;
        }
    }
}

// Appends the new entry to the list that owns it, so callers only fill in the rest. Date and size
// are read here, after the roll-back, and describe the file as it then stands.
AutoSaveRecoveryDialog::AutoSaveRestoreEntry* AutoSaveRecoveryDialog::createEntry(const QString& path)
{
    const QFileInfo file(path);
    auto* entry = new AutoSaveRestoreEntry;
    entry->path = path;
    // The ISO form puts a "T" between date and time; a space reads better in a title.
    entry->modified = file.lastModified().toString(Qt::ISODate).replace(QLatin1Char('T'), QLatin1Char(' '));
    entry->size = humanReadableFileSize(file.size());
    entries.append(entry);
    return entry;
}

// --- widgets ----------------------------------------------------------------

void AutoSaveRecoveryDialog::setupUi()
{
    frame.setupUi(this, trString("Autosave recovery"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(&frame);

    auto* headerFrame = new QFrame();
    auto* headerLayout = new QVBoxLayout(headerFrame);
    headerLayout->setContentsMargins(0, 7, 0, 7);
    headerLabel = new QLabel(headerFrame);
    headerLabel->setWordWrap(true);
    headerLayout->addWidget(headerLabel);
    frame.contentLayout->addWidget(headerFrame);

    // The columns are the title, the state icon and the Restore button. The table selects nothing,
    // and a press on a button arrives through the delegate's signal.
    model = new QStandardItemModel(0, 3, this);

    auto* tableFrame = new QFrame();
    auto* tableLayout = new QVBoxLayout(tableFrame);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    table = new TreeView(tableFrame, false);
    table->setObjectName(QStringLiteral("autoSaveTable"));
    table->setModel(model);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setIndentation(0);
    table->setItemsExpandable(false);
    table->setRootIsDecorated(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setMouseTracking(true);
    QHeaderView* header = table->header();
    header->setStretchLastSection(false);
    // The title takes up the spare width, the icon column stays fixed and the button column
    // follows its contents. fitTableToRows() relies on these modes when it adds up the widths.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->resizeSection(1, 30);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    delegate = new AutoSaveSelectTableDelegate(table);
    table->setItemDelegate(delegate);
    // Called by hand because the handler does nothing as long as there is no delegate, so an
    // earlier style change would not have reached this one.
    itemViewStyleChanged();
    connect(delegate, &ItemViewDelegate::buttonPressed, this, &AutoSaveRecoveryDialog::handleRestore);
    tableLayout->addWidget(table);
    frame.contentLayout->addWidget(tableFrame);

    // The callback gets the result value of the pressed button, so handleButtonRow() need not know
    // which button it was.
    ConfirmButton::ButtonRow row = ConfirmButton::createDialogButtons(
        this,
        {ConfirmButton(trString("Discard"), QDialog::Accepted, ConfirmButton::Dangerous),
         ConfirmButton(trString("Ask later"), QDialog::Rejected, ConfirmButton::Normal)},
        [this](DialogButton*, int result) { handleButtonRow(result); });
    discardButton = row.buttonsByText.value(QStringLiteral("Discard"));
    frame.contentLayout->addWidget(row.frame);

    // The model has no rows yet, so this sets the singular wording; fillTable() calls it again
    // once the number is known.
    updateText();
    setMinimumSize(400, 300);
    // Typing a title's first letters finds its row.
    table->setFocus();
}

void AutoSaveRecoveryDialog::fillTable()
{
    if (!model)
        return;
    // The state colours come from the style sheet, which reaches a dialog
    // that has not been shown yet only when it is polished.
    ensurePolished();
    for (AutoSaveRestoreEntry* entry : std::as_const(entries)) {
        auto* label = new QStandardItem(entry->title);
        label->setData(entry->description, Qt::ToolTipRole);

        auto* state = new QStandardItem();
        state->setData(true, IconCenteredRole);
        state->setData(entry->description, Qt::ToolTipRole);
        // An entry without a special state keeps an empty icon cell.
        switch (entry->state) {
        case AutoSaveRestoreEntry::Locked:
            state->setData(QStringLiteral(":/ov/icons/lock.svg"), IconPathRole);
            state->setData(palette().color(QPalette::Text), Qt::ForegroundRole);
            break;
        case AutoSaveRestoreEntry::Corrupt:
            state->setData(QStringLiteral(":/icons/failed.svg"), IconPathRole);
            state->setData(errorColor, Qt::ForegroundRole);
            break;
        case AutoSaveRestoreEntry::OlderThanSaveFile:
            state->setData(QStringLiteral(":/icons/warning_circle.svg"), IconPathRole);
            state->setData(warningColor, Qt::ForegroundRole);
            break;
        case AutoSaveRestoreEntry::None:
            break;
        }

        auto* button = new QStandardItem(translate("Restore"));
        // The cell holds a bare pointer and does not own the entry. This is sound because entries
        // stay in the list until the dialog is destroyed, even after their row is removed.
        button->setData(QVariant::fromValue(entry), EntryRole);
        button->setData(!entry->restorable, DisabledRole);
        button->setData(false, BusyRole);

        // The model takes ownership of the three items.
        model->appendRow({label, state, button});
    }
    fitTableToRows();
    updateText();
}

void AutoSaveRecoveryDialog::fitTableToRows()
{
    // A title ends with the autosave's date and size, which tell the rows
    // apart: the table is made wide enough that none is cut short, within
    // the screen.
    int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    // Takes the set size of a fixed column and the widest cell of the others. Title hints of 320
    // and 250, an icon column of 30 and a button hint of 80 add 320 + 30 + 80 = 430 to the frame
    // and scroll bar.
    for (int column = 0; column < model->columnCount(); ++column) {
        int widest = table->header()->sectionSize(column);
        if (table->header()->sectionResizeMode(column) != QHeaderView::Fixed) {
            widest = 0;
            for (int row = 0; row < model->rowCount(); ++row)
                widest = std::max(widest, table->sizeHintForIndex(model->index(row, column)).width());
        }
        width += widest;
    }
    // Caps the width at nine tenths of the usable screen, 1728 of 1920 pixels. The multiplication
    // has to come first, as 9 / 10 alone is 0 in integers.
    if (const QScreen* shownOn = screen())
        width = std::min(width, shownOn->availableGeometry().width() * 9 / 10);
    table->setMinimumWidth(width);
}

void AutoSaveRecoveryDialog::updateText()
{
    if (!headerLabel)
        return;
    // Counts the rows left rather than the entries, so the wording returns to the singular when
    // restored rows have gone.
    const bool several = model && model->rowCount() > 1;
    headerLabel->setText(several ? translate("The following files can be recovered from the autosave folder. "
                                             "Restore or discard them.")
                                 : translate("The following file can be recovered from the autosave folder. "
                                             "Restore or discard it."));
    if (discardButton)
        discardButton->setText(several ? translate("Discard all") : translate("Discard"));
}

void AutoSaveRecoveryDialog::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    activateWindow();
    raise();
}

// --- restoring -----------------------------------------------------------------

void AutoSaveRecoveryDialog::handleRestore(const QModelIndex& pressed)
{
    auto* entry = pressed.data(EntryRole).value<AutoSaveRestoreEntry*>();
    // A cell without an entry gives null. The list is searched by pointer value, so the pointer is
    // not followed before it is known to belong to this dialog.
    if (!entry || !entries.contains(entry))
        return;
    // A nested question may run an event loop in which the row goes away.
    const QPersistentModelIndex index(pressed);

    if (entry->state == AutoSaveRestoreEntry::OlderThanSaveFile) {
        ConfirmDialog question(this, trString("Restore warning"),
                               {ConfirmButton(trString("Restore"), QDialog::Accepted, ConfirmButton::Dangerous),
                                ConfirmButton(trString("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
        const int answer = question.exec(
            translate("Are you sure you want to restore this autosave that is older than the existing save file?"),
            nullptr, QDialog::Accepted);
        // While the question was open, an earlier request may have been confirmed or the row
        // removed, so the conditions are tested again after the answer.
        if (answer != QDialog::Accepted || !index.isValid() || entry->restoring || entry->restored)
            return;
    }

    // The count covers all entries, including corrupt and locked ones: one restorable autosave
    // beside a locked one takes the polling path below. The result 10 tells the caller of exec()
    // that the announced entry is to be restored.
    if (entries.size() == 1) {
        emit recoverInstantRequested(entry);
        entry->restored = true;
        model->setData(index, true, BusyRole);
        done(10);
        return;
    }

    // Must be read before the signal is emitted. If A and B run now and C appears afterwards,
    // poll() asks only C; a list read later might already contain C and would exclude it.
    const QStringList keysAtRequest = localServer.getOtherServerKeys();
    emit recoverRequested(entry);
    if (!entry->retryTimer) {
        entry->retryTimer = new QTimer;
        entry->retryTimer->setSingleShot(true);
    }
    // A repeated request waits for the instance it has just started, not
    // for those that were running at an earlier one.
    entry->retryTimer->disconnect(this);
    // The lambda keeps its own copies of the persistent index and the key list, because the timer
    // fires long after this method has returned.
    connect(entry->retryTimer, &QTimer::timeout, this,
            [this, entry, index, keysAtRequest] { poll(entry, index, keysAtRequest); });
    entry->retryTimer->setInterval(retryInterval);
    entry->attempts = 0;
    entry->restoring = true;
    model->setData(index, true, BusyRole);

    // Made once per entry and kept for later attempts. If the resource cannot be read, an empty
    // renderer stands in, so the pointer is set either way.
    if (!entry->spinner) {
        QFile resource(QStringLiteral(":/icons/spinner.svg"));
        QString svg;
        if (resource.open(QIODevice::ReadOnly))
            svg = QString::fromUtf8(resource.readAll());
        svg = replaceSvgColor(svg, QStringLiteral("stop-color"), spinnerColor, AlphaFromGray);
        svg = replaceSvgColor(svg, QStringLiteral("stroke"), spinnerBackgroundColor, AlphaFromGray);
        entry->spinner = svg.isEmpty() ? new QSvgRenderer() : new QSvgRenderer(svg.toUtf8());
        connect(entry->spinner, &QSvgRenderer::repaintNeeded, this, [this, index] {
            if (index.isValid() && table)
                table->viewport()->update(table->visualRect(index));
        });
    }
    // The first poll comes after a full interval, which gives the new instance time to start.
    entry->retryTimer->start();
    if (table)
        table->viewport()->update(table->visualRect(index));
}

void AutoSaveRecoveryDialog::poll(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index,
                                  const QStringList& keysAtRequest)
{
    if (entry->restored || !entry->restoring)
        return;
    ++entry->attempts;
    // The counter is shared by all entries, so no two polling rounds have the same number, even
    // across rows. handleReply() uses it to tell a current answer from an old one.
    const quint64 cycle = ++cycleCounter;
    currentCycle.insert(entry, cycle);

    QStringList candidates;
    for (const QString& key : localServer.getOtherServerKeys()) {
        if (!keysAtRequest.contains(key))
            candidates.append(key);
    }
    // Set before anything is sent, so that an answer arriving while the loop below is still
    // sending finds the full count and cannot end the cycle early.
    entry->pendingReplies = int(candidates.size());
    if (candidates.isEmpty()) {
        // Nobody to ask yet: the new instance may still be starting, so the
        // cycle counts as unanswered; without this the row would spin on
        // for ever when the instance never comes up.
        endCycle(entry, index);
        return;
    }
    const QByteArray payload = entry->path.toUtf8();
    // Everything is captured by value, since the answers come in after poll() has returned.
    const auto answered = [this, entry, index, cycle](const QByteArray& reply, LocalCommandHandler* handler) {
        handleReply(entry, index, cycle, reply);
        if (handler)
            handler->close();
    };
    for (const QString& key : std::as_const(candidates))
        localServer.sendCommandAsync(key, QStringLiteral("loadedAutoSave"), payload, this, answered);
}

void AutoSaveRecoveryDialog::handleReply(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index,
                                         quint64 cycle, const QByteArray& reply)
{
    // Answers still on their way when the dialog finished change nothing:
    // its result has been handed over already.
    if (entry->restored || !isVisible())
        return;
    // An empty reply holds no answer and falls through to be counted as a refusal.
    if (!reply.isEmpty()) {
        QDataStream stream(reply);
        stream.setVersion(StreamVersion);
        bool loaded = false;
        stream >> loaded;
        // A reply that is too short leaves the stream in an error state and is not taken as a
        // confirmation.
        if (stream.status() == QDataStream::Ok && loaded) {
            // A late confirmation still counts: the autosave is open elsewhere.
            if (entry->retryTimer)
                entry->retryTimer->stop();
            // The entry stays in the list with this mark, which keeps discardEntries() from
            // deleting a file that another instance now has open.
            entry->restored = true;
            currentCycle.remove(entry);
            if (index.isValid())
                model->removeRow(index.row());
            restoredElsewhere = true;
            // Once the last row is gone there is nothing left to decide. This also ends exec()
            // with Accepted, but the discard that follows skips the restored entries.
            if (model->rowCount() == 0)
                accept();
            updateText();
            return;
        }
    }
    // An answer from round 4 that comes in during round 5 must not lower the count of round 5.
    if (!entry->restoring || currentCycle.value(entry) != cycle)
        return; // an answer to a cycle that is over
    // With three instances asked, the count goes from 3 to 2 to 1 as two decline, and the third
    // refusal brings it to 0 and ends the cycle.
    if (--entry->pendingReplies <= 0)
        endCycle(entry, index);
}

// Closes a round without a confirmation: either the timer is started for another one or the row
// gives up. With a limit of 3, the first two rounds restart the timer and the third gives up. The
// row then loses its busy mark and can be pressed again, which begins with a fresh list of keys.
void AutoSaveRecoveryDialog::endCycle(AutoSaveRestoreEntry* entry, const QPersistentModelIndex& index)
{
    entry->pendingReplies = 0;
    if (entry->attempts < MaxRestoreAttempts) {
        entry->retryTimer->start();
        return;
    }
    entry->attempts = 0;
    entry->restoring = false;
    currentCycle.remove(entry);
    if (index.isValid()) {
        model->setData(index, false, BusyRole);
        if (table)
            table->viewport()->update(table->visualRect(index));
    }
}

// --- finishing -------------------------------------------------------------------

void AutoSaveRecoveryDialog::handleButtonRow(int result)
{
    // Leaves the files in place, to be found again by a later scan.
    if (result != QDialog::Accepted) {
        reject();
        return;
    }
    ConfirmDialog question(this, trString("Discard autosave warning"),
                           {ConfirmButton(trString("Discard"), QDialog::Accepted, ConfirmButton::Dangerous),
                            ConfirmButton(trString("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    const int answer = question.exec(translate("Are you sure you want to discard autosaves left over from previous "
                                               "sessions? You can not undo this action."),
                                     nullptr, QDialog::Accepted);
    // Deletes nothing itself: accepting ends the loop, and exec() then discards. A cancelled
    // question leaves the dialog open.
    if (answer == QDialog::Accepted)
        accept();
}

// Returns 10 after a lone entry was requested, 1 if another instance restored an autosave or the
// dialog was left unanswered, and otherwise 0. The 0 covers an empty scan, a postponed decision
// and a discard alike, so the caller can simply carry on.
int AutoSaveRecoveryDialog::exec()
{
    if (entries.isEmpty())
        return 0;
    const int result = Dialog::exec();
    // A dialog still shown was never answered: its event loop was ended from
    // outside, as quitting on a stop signal ends every loop. Nothing is
    // discarded and the caller must not go on as if the user chose.
    const bool unanswered = isVisible();
    // Nothing may poll or answer into a dialog that has finished.
    for (AutoSaveRestoreEntry* entry : std::as_const(entries)) {
        if (entry->retryTimer)
            entry->retryTimer->stop();
    }
    if (unanswered) {
        hide();
        return 1;
    }
    // Rejecting gives 0 and a lone restore gives 10; both pass through unless another instance has
    // already taken over an autosave.
    if (result != QDialog::Accepted)
        return restoredElsewhere ? 1 : result;
    discardEntries();
    return restoredElsewhere ? 1 : 0;
}

// Runs after the timers have stopped, which does not clear the restoring mark. A row still waiting
// for its confirmation therefore keeps its file, as the new instance may be about to open it.
// Corrupt autosaves are deleted like the ordinary ones.
void AutoSaveRecoveryDialog::discardEntries()
{
    QList<Error> failures;
    for (AutoSaveRestoreEntry* entry : std::as_const(entries)) {
        // A locked autosave may still be written by an instance this one
        // could not see; it is offered again next time instead.
        if (entry->restored || entry->restoring || entry->state == AutoSaveRestoreEntry::Locked)
            continue;
        const Error error = removeAutoSaveFiles(entry->path);
        // A failure does not end the loop, so one stubborn file does not keep the others from
        // being removed.
        if (error.isError())
            failures.append(error);
    }
    if (!failures.isEmpty()) {
        ErrorDialog dialog;
        dialog.exec(Error(autosavediscerr, failures));
    }
}

// --- style -------------------------------------------------------------------

void AutoSaveRecoveryDialog::itemViewStyleChanged()
{
    if (!delegate)
        return;
    // The delegate works with the style handed to it here, so it has to get the new one before the
    // repaint.
    delegate->setItemViewStyle(itemViewStyle());
    update();
    // An item view draws its cells on the viewport, so that is the widget to update.
    if (table)
        table->viewport()->update();
}
