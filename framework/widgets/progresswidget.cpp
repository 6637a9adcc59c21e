/*
 * Shows the progress of a load as a panel with a title and a row of widgets per entry.
 * addProgressEntry() hands the task a ProgressEntry, whose signals reach its row through the rows
 * map; entries keeps the order in which the title joins the labels. Layout changes come back
 * through event() and reposition(), which sets the panel's width and place. cancel() passes the
 * request on to the entries, asking first if the panel has been up for long.
 */
#include "framework/widgets/progresswidget.h"

#include "framework/core/trstring.h"
#include "framework/widgets/confirmationasker.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/progressbar.h"
#include "framework/widgets/widgetfader.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QSpacerItem>
#include <QTimer>

namespace {
// A load on screen for longer than this is asked about before it is dropped.
constexpr qint64 confirmAfterMs = 10000;
// One dot more per tick: with three dots the text runs through four states in four seconds.
constexpr int dotsIntervalMs = 1000;
} // namespace

ProgressWidget::ProgressWidget(QWidget* parent, QFlags<ProgressWidgetOption> options)
    : OverlayPanel(parent)
    , options(options)
{
    // The panel takes its width from reposition(); sizing it to its hint
    // first would show it narrow for a frame.
    setAutoAdjustSize(false);

    listFrame = new QFrame(this);
    listFrame->setObjectName(QStringLiteral("progressListFrame"));
    // The hint's width is ignored, since reposition() decides how wide the panel is.
    listFrame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    listLayout = new QBoxLayout(QBoxLayout::TopToBottom, listFrame);
    listLayout->setContentsMargins(26, 10, 26, 16);
    listLayout->setSpacing(3);

    m_titleLabel = new QLabel(listFrame);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Labels are task titles, often file names: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    listLayout->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    updateTitleLabel();

    contentLayout()->addWidget(listFrame);
    // The information texts are centred on the frame's width, which settles
    // only once the panel is placed.
    contentFrame()->installEventFilter(this);

    if (options.testFlag(StartHidden))
        hide();
    else
        show();
}

QDialog* ProgressWidget::confirmDialog() const
{
    return m_confirmDialog.data();
}

void ProgressWidget::setYRelPos(float value)
{
    yRelPos = value;
    updatePosition();
}

void ProgressWidget::setMaxWidth(int value)
{
    maxWidth = value;
    updatePosition();
    // The spacers depend on maxWidth too, and no Resize reaches the event filter if the frame
    // keeps its width.
    for (ProgressEntryWidgets& row : rows)
        updateInfoSpacer(row);
}

// The returned entry belongs to the panel, and removeProgressEntry() disposes of it. Its signals
// drive the row: each handler looks the row up by entry and does nothing once it is gone.
ProgressEntry* ProgressWidget::addProgressEntry(ProgressEntry::ProgressEntryData data)
{
    const bool cancelable = data.cancelable;
    const int min = data.minimum;
    const int max = data.maximum;
    auto* entry = new ProgressEntry(std::move(data), this);
    connect(entry, &ProgressEntry::valueChanged, this,
            [this, entry](int value) { onValueChanged(entry, value); });
    connect(entry, &ProgressEntry::rangeChanged, this,
            [this, entry](int lo, int hi) { onRangeChanged(entry, lo, hi); });
    connect(entry, &ProgressEntry::infoTextChanged, this,
            [this, entry](const QString& text, int dots) { onInfoTextChanged(entry, text, dots); });

    ProgressEntryWidgets row;
    row.rowFrame = new QFrame(listFrame);
    row.rowFrame->setMinimumHeight(20);
    auto* rowLayout = new QBoxLayout(QBoxLayout::LeftToRight, row.rowFrame);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(20);
    row.bar = new ProgressBar(row.rowFrame);
    // The entry was built with its range and sends no rangeChanged for it, so the bar gets it
    // here.
    row.bar->setRange(min, max);
    rowLayout->addWidget(row.bar, 1);

    if (cancelable) {
        row.closeButton = new IconButton(QStringLiteral(":/ov/icons/close.svg"), row.rowFrame);
        row.closeButton->setObjectName(QStringLiteral("closeButton"));
        row.closeButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        // Any row's button stops the whole load: the rows are parts of it.
        connect(row.closeButton, &QAbstractButton::clicked, this, &ProgressWidget::cancel);
        rowLayout->addWidget(row.closeButton);
    }
    listLayout->addWidget(row.rowFrame);

    row.infoFrame = new QFrame(listFrame);
    auto* infoLayout = new QBoxLayout(QBoxLayout::LeftToRight, row.infoFrame);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    row.infoSpacer = new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Minimum);
    infoLayout->addItem(row.infoSpacer);
    row.infoLabel = new QLabel(row.infoFrame);
    row.infoLabel->setObjectName(QStringLiteral("infoLabel"));
    row.infoLabel->setTextFormat(Qt::PlainText);
    // The label takes all the room right of the spacer, so growing dots
    // never push the text.
    infoLayout->addWidget(row.infoLabel, 1);
    listLayout->addWidget(row.infoFrame);
    row.infoFrame->hide();

    entries.append(entry);
    rows.insert(entry, row);
    updateTitleLabel();
    return entry;
}

// Null and unknown entries are ignored, so a second call before the deferred deletion does
// nothing. Deletion waits for the event loop because this may run from a signal of the entry or of
// its close button.
void ProgressWidget::removeProgressEntry(ProgressEntry* entry)
{
    if (!entry || !rows.contains(entry))
        return;
    entries.removeOne(entry);
    const ProgressEntryWidgets row = rows.take(entry);
    if (row.dotsTimer)
        row.dotsTimer->stop();
    // Hidden at once so the panel shrinks now rather than when the widgets go.
    row.rowFrame->hide();
    row.infoFrame->hide();
    row.rowFrame->deleteLater();
    row.infoFrame->deleteLater();
    entry->deleteLater();
    // With no entry left the title keeps its last text instead of turning to the fallback.
    if (!entries.isEmpty())
        updateTitleLabel();
}

// Labels that are empty leave no gap: A, an empty one and B give "A & B". The panel is placed
// again because the title can widen it.
void ProgressWidget::updateTitleLabel()
{
    QString title;
    for (ProgressEntry* entry : std::as_const(entries)) {
        const QString label = entry->getLabel();
        if (label.isEmpty())
            continue;
        // One pass, so a "%" in a label is never taken for a placeholder.
        title = title.isEmpty() ? label : QStringLiteral("%1 & %2").arg(title, label);
    }
    if (title.isEmpty())
        title = QCoreApplication::translate("ProgressWidget", "Loading");
    m_titleLabel->setText(title);
    updatePosition();
}

void ProgressWidget::onValueChanged(ProgressEntry* entry, int value)
{
    auto it = rows.find(entry);
    if (it != rows.end())
        it->bar->setValue(value);
}

void ProgressWidget::onRangeChanged(ProgressEntry* entry, int min, int max)
{
    auto it = rows.find(entry);
    if (it != rows.end())
        it->bar->setRange(min, max);
}

void ProgressWidget::onInfoTextChanged(ProgressEntry* entry, const QString& text, int numLoadingDots)
{
    auto it = rows.find(entry);
    if (it == rows.end())
        return;
    ProgressEntryWidgets& row = *it;
    if (text.isEmpty()) {
        row.infoFrame->hide();
        return;
    }
    row.infoLabel->setText(text);
    row.infoLabel->adjustSize();
    // Measured before any dots are added, so the spacer set from it stays put while they come and
    // go.
    row.infoTextWidth = row.infoLabel->sizeHint().width();
    updateInfoSpacer(row);

    // A new text starts its own count; a timer left over would tick the same label as the new one.
    delete row.dotsTimer;
    row.dotsTimer = nullptr;
    if (numLoadingDots > 0) {
        row.numDots = 0;
        row.dotsTimer = new QTimer(row.infoFrame);
        row.dotsTimer->setInterval(dotsIntervalMs);
        connect(row.dotsTimer, &QTimer::timeout, this,
                [this, entry, numLoadingDots] { tickLoadingDots(entry, numLoadingDots); });
        row.dotsTimer->start();
        // Shows the first dot at once rather than after an interval. With three dots the count
        // then runs 1, 2, 3, 0 and round again.
        tickLoadingDots(entry, numLoadingDots);
    }
    row.infoFrame->show();
}

void ProgressWidget::tickLoadingDots(ProgressEntry* entry, int numLoadingDots)
{
    auto it = rows.find(entry);
    if (it == rows.end())
        return;
    it->numDots = it->numDots == numLoadingDots ? 0 : it->numDots + 1;
    it->infoLabel->setText(entry->infoText() + QString(it->numDots, QLatin1Char('.')));
}

void ProgressWidget::updateInfoSpacer(ProgressEntryWidgets& row)
{
    if (!row.infoLabel || row.infoTextWidth <= 0)
        return;
    const int room = qMin(maxWidth, contentFrame()->contentsRect().width());
    // Left gap that centres the text, less the margin the layout already adds: room 400, text 100
    // and margin 26 give 200 - 50 - 26 = 124. Text too wide for that gets no gap.
    const int width = qMax(0, room / 2 - row.infoTextWidth / 2 - listLayout->contentsMargins().left());
    if (width == row.infoSpacer->sizeHint().width())
        return;
    row.infoSpacer->changeSize(width, 10, QSizePolicy::Minimum, QSizePolicy::Minimum);
    row.infoFrame->layout()->invalidate();
}

void ProgressWidget::cancel()
{
    // A second request while the question is open waits for its answer.
    if (m_confirmDialog)
        return;
    // The question and the slots of canceled can both lead to the panel's deletion, so self is
    // checked before members are used again.
    QPointer<ProgressWidget> self(this);
    // Rows may finish and go while the question is open; only those still
    // here afterwards are cancelled.
    QList<QPointer<ProgressEntry>> toCancel;
    for (ProgressEntry* entry : std::as_const(entries))
        toCancel.append(entry);

    if (shownTimer.isValid() && shownTimer.elapsed() > confirmAfterMs) {
        const bool confirmed = confirmCancel();
        if (!self || !confirmed)
            return;
    }

    for (const QPointer<ProgressEntry>& entry : std::as_const(toCancel)) {
        // A slot of an earlier cancel may have removed this entry: it is then out of rows at once,
        // while the pointer stays set until the deferred deletion.
        if (entry && rows.contains(entry.data()))
            entry->cancel();
        if (!self)
            return;
    }
    if (!options.testFlag(KeepVisibleOnCancel) && isVisible())
        fader()->fade(WidgetFader::FadeOut);
}

// With no asker installed the answer counts as yes. The callback stores the dialog, which lets
// cancel() turn away a second request and hideEvent() reject the question.
bool ProgressWidget::confirmCancel()
{
    ConfirmationAsker* asker = ConfirmationAsker::instance;
    if (!asker)
        return true;
    const QString context = QStringLiteral("ProgressWidget");
    QPointer<ProgressWidget> self(this);
    const int answer = asker->ask(
        parentWidget(), TrString(context, QStringLiteral("Cancel load")),
        QCoreApplication::translate("ProgressWidget", "Are you sure you want to cancel the load operation?"),
        TrString(context, QStringLiteral("Cancel")), TrString(context, QStringLiteral("Continue")),
        [this](QDialog* dialog) { m_confirmDialog = dialog; });
    if (self)
        m_confirmDialog = nullptr;
    return answer == QDialog::Accepted;
}

QRect ProgressWidget::reposition(const QRect&)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return QRect();
    const int w = parent->width();
    const int h = parent->height();
    const int s = getDropShadow();
    const int contentHeight = contentSize().height();
    const QMargins margins = listLayout->contentsMargins();

    int width = m_titleLabel->sizeHint().width() + margins.left() + margins.right();
    // maxWidth acts as a lower limit here: at 400, a title needing 460 with its margins gives 460.
    // The parent's width less the shadow on both sides is the cap.
    width = qMax(width, maxWidth);
    width = qMin(width, w - 2 * s);
    const int x = (w - 1) / 2 - (width - 1) / 2;

    int y;
    // A parent too low for the content, both shadows and 40 spare pixels gets the panel centred.
    // At height 600 and shadow 10 the limit is 540; content 100 high with yRelPos 0.5 goes to y
    // 290, within the cap of 469.
    if (h - 2 * s - 40 < contentHeight) {
        y = (h - 1) / 2 - contentHeight / 2;
    } else {
        y = int((h - 2 * s) * yRelPos);
        // At least 20 pixels above the parent's lower edge.
        y = qMin(y, h - s - 21 - contentHeight);
    }
    raise();
    return OverlayPanel::reposition(QRect(x, y, width, contentHeight));
}

bool ProgressWidget::event(QEvent* event)
{
    const bool result = OverlayPanel::event(event);
    // Rows come, go and grow an information line: place the panel anew.
    if (event->type() == QEvent::LayoutRequest)
        updatePosition();
    return result;
}

bool ProgressWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contentFrame() && event->type() == QEvent::Resize) {
        for (ProgressEntryWidgets& row : rows)
            updateInfoSpacer(row);
    }
    return OverlayPanel::eventFilter(watched, event);
}

void ProgressWidget::showEvent(QShowEvent* event)
{
    // Counts from the latest show, so cancel() measures this appearance of the panel and not the
    // age of a row.
    shownTimer.restart();
    OverlayPanel::showEvent(event);
}

// Rejecting the open question makes confirmCancel() return false, so the cancel() waiting on it
// leaves the entries alone.
void ProgressWidget::hideEvent(QHideEvent* event)
{
    // The load is being put away: its pending cancel no longer applies.
    if (m_confirmDialog)
        m_confirmDialog->reject();
    OverlayPanel::hideEvent(event);
}
