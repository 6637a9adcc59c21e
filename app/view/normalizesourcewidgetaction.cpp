/*
 * Builds rows of two checkable buttons that write the chosen size source to a shared setting and
 * show it back. A click stores the value and re-marks the rows, and markButtons reads the setting
 * to decide which button looks active, so the setting is the only record of the choice. A filter
 * on each row passes the pointer's entry on to the widget that hosts it.
 */
#include "normalizesourcewidgetaction.h"

#include "app/commands/normalizescale.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QStyle>

namespace {
const char* averageName = "normalizeAverage";
const char* firstName = "normalizeFirst";

// A style sheet rule that matches on the object name is not applied again when the name changes,
// so the widget is unpolished and polished to pick it up.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
} // namespace

NormalizeSourceWidgetAction::NormalizeSourceWidgetAction(QObject* parent, Setting* sizeSource)
    : QWidgetAction(parent)
    , sizeSource(sizeSource)
{
}

QWidget* NormalizeSourceWidgetAction::createWidget(QWidget* parent)
{
    auto* row = new QFrame(parent);
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    auto* average = new QPushButton(tr("Average"), row);
    average->setProperty(averageName, true);
    auto* first = new QPushButton(tr("From first"), row);
    first->setProperty(firstName, true);
    // "From first" stands on the left.
    layout->addWidget(first);
    layout->addWidget(average);
    average->setCheckable(true);
    first->setCheckable(true);
    // The setting's change reaches updateButtons, which keeps every row in
    // step; a click on the source already chosen changes nothing, so the
    // row is re-marked here too, undoing the click's own toggle.
    connect(average, &QPushButton::clicked, this, [this] {
        sizeSource->set(QVariant::fromValue(NormalizeScale::SizeSource::Average));
        updateButtons();
    });
    connect(first, &QPushButton::clicked, this, [this] {
        sizeSource->set(QVariant::fromValue(NormalizeScale::SizeSource::First));
        updateButtons();
    });
    const auto retranslate = [average, first] {
        average->setText(NormalizeSourceWidgetAction::tr("Average"));
        first->setText(NormalizeSourceWidgetAction::tr("From first"));
    };
    new Translator(row, retranslate);
    // The row joins createdWidgets() only after this method returns, so updateButtons cannot reach
    // it yet and it is marked directly.
    markButtons(row);
    row->installEventFilter(new NormalizeSourceWidgetHoverFilterer(this));
    return row;
}

void NormalizeSourceWidgetAction::updateButtons()
{
    for (QWidget* row : createdWidgets())
        markButtons(row);
}

void NormalizeSourceWidgetAction::markButtons(QWidget* row)
{
    const bool average = sizeSource->get<int>() == int(NormalizeScale::SizeSource::Average);
    for (QPushButton* button : row->findChildren<QPushButton*>()) {
        const bool isAverage = button->property(averageName).toBool();
        // The button is the active one when both flags agree: with First stored, average is false,
        // and the "From first" button, which lacks the averageName property, gives isAverage
        // false, so it is checked.
        button->setChecked(isAverage == average);
        button->setObjectName(isAverage == average ? QStringLiteral("normalizeActive")
                                                   : QStringLiteral("normalizeInactive"));
        repolish(button);
    }
}

bool NormalizeSourceWidgetHoverFilterer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Enter)
        return false;
    auto* row = qobject_cast<QWidget*>(watched);
    QWidget* host = row ? row->parentWidget() : nullptr;
    if (!host)
        return false;
    const auto* enter = static_cast<QEnterEvent*>(event);
    const QPointF global = enter->globalPosition();
    QMouseEvent move(QEvent::MouseMove, host->mapFromGlobal(global), global, enter->button(), enter->buttons(),
                     enter->modifiers(), QPointingDevice::primaryPointingDevice());
    // sendEvent delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(host, &move);
    return false;
}
