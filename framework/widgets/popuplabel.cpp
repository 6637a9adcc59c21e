/*
 * Shows short messages one at a time from a queue. show() files a message and calls showNext(),
 * which copies the front record into the content widget, places and shows the panel and, for a
 * timed one, starts a fade-out whose end calls showNext() again. An empty queue or a pause makes
 * showNext() hide the label. Hiding the watched parent pauses the queue and showing it resumes.
 */
#include "framework/widgets/popuplabel.h"

#include "framework/widgets/widgetfader.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

PopupLabelContent::PopupLabelContent(PopupLabel* label)
    : QFrame(label)
    , label(label)
{
}

void PopupLabelContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    painter.setBrush(label->getBackgroundColor());
    painter.setPen(label->getBorderColor());
    painter.drawRoundedRect(QRectF(0, 0, w, h), label->getBorderRadius(), label->getBorderRadius());

    icon.draw(&painter, palette().color(QPalette::Text), QRectF(label->getLabelHMargin(), 0, h, h),
              label->getIconPadding(), true);

    QFont bold = font();
    bold.setWeight(QFont::Bold);
    QFont normal = font();
    normal.setWeight(QFont::Normal);
    // With the default margins and a height of 60, the text starts at 11 + 60 - 1 + 15 = 85.
    const int textLeft = label->getLabelHMargin() + h - 1 + label->getLabelPadding();
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(bold);
    painter.drawText(QRect(textLeft, 0, w - textLeft, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    const int shortcutLeft = textLeft + QFontMetrics(normal).horizontalAdvance(text) + label->getLabelSpacing();
    painter.setFont(normal);
    painter.drawText(QRect(shortcutLeft, 0, w - shortcutLeft, h), Qt::AlignLeft | Qt::AlignVCenter, shortcut);
    drawFrame(&painter);
}

PopupLabel::PopupLabel(QWidget* parent)
    : OverlayPanel(parent, nullptr)
{
    m_content = new PopupLabelContent(this);
    contentLayout()->addWidget(m_content);
    connect(fader(), &WidgetFader::finishedFading, this, [this](WidgetFader::FadeDirection direction) {
        if (direction == WidgetFader::FadeOut)
            showNext();
    });
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // An explicit hide keeps the label from appearing along with its parent.
    hide();
}

void PopupLabel::show(const QString& id, const QString& text, const QString& shortcut, const QString& iconPath,
                      int durationMs)
{
    const QueuedPopupData record{id, text, shortcut, iconPath, durationMs};
    bool replaced = false;
    for (QueuedPopupData& queued : m_queue) {
        // Id, icon and duration are replaced too, while the message keeps its place in the queue.
        if (queued.text == text && queued.shortcut == shortcut) {
            queued = record;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_queue.append(record);
    showNext();
}

void PopupLabel::showNext()
{
    // Kept so that the early return for a waiting message can restore it; the other paths leave
    // the id cleared or set to the new message.
    const QString shownId = m_content->id;
    m_content->id.clear();
    if (paused || m_queue.isEmpty()) {
        hide();
        return;
    }
    QueuedPopupData record = m_queue.takeFirst();
    // An open-ended message that already has a successor is outdated.
    while (record.duration < 0 && !m_queue.isEmpty())
        record = m_queue.takeFirst();

    // A timed message waits while another one fades: it goes back to the front, and the end of the
    // fade calls again. A message with the same id, or without duration, takes over at once.
    if (record.duration >= 0 && fader()->isFading() && !shownId.isEmpty() && shownId != record.id) {
        m_queue.prepend(record);
        m_content->id = shownId;
        return;
    }

    m_content->id = record.id;
    m_content->text = record.text;
    m_content->shortcut = record.shortcut;
    if (m_content->icon.getIconPath() != record.iconPath)
        m_content->icon = IconImage(record.iconPath);
    m_content->icon.setSvgAlphaSource(AlphaFromGray);
    m_content->update();
    // Moves a label that is already visible to fit the new text; a hidden one is placed by its
    // show event.
    updatePosition();
    OverlayPanel::show();
    fader()->stop();

    if (record.duration >= 0) {
        fader()->setDuration(record.duration);
        fader()->setDelay(record.duration - 300);
        fader()->fade(WidgetFader::FadeOut);
    }
}

void PopupLabel::pause(bool on)
{
    paused = on;
    if (!on)
        showNext();
}

void PopupLabel::stopAndHide()
{
    fader()->stop();
    m_queue.clear();
    hide();
}

QRect PopupLabel::reposition(const QRect&)
{
    raise();
    const QWidget* parent = parentWidget();
    const int pw = parent ? parent->width() : 0;
    const int ph = parent ? parent->height() : 0;
    const int x = (pw - 1) / 2;
    // With a parent 600 high the centre row is -120 + 599 = 479, and a 60 high content starts at
    // 479 - 29 = 450.
    const int y = int(float(ph) * -0.2f + float(ph - 1));
    const int width = 2 * (labelHMargin + labelPadding) + iconSize + labelSpacing
        + m_content->fontMetrics().horizontalAdvance(m_content->text + m_content->shortcut);
    const int height = iconSize;
    const QRect content(x - (width - 1) / 2, y - (height - 1) / 2, width, height);
    return OverlayPanel::reposition(content);
}

bool PopupLabel::eventFilter(QObject* watched, QEvent* event)
{
    // Handled before the base class, which ignores events while the label is hidden, just when a
    // Show has to restart the queue.
    if (watched != contentFrame() && watched != m_content) {
        if (event->type() == QEvent::Show) {
            paused = false;
            showNext();
        } else if (event->type() == QEvent::Hide) {
            paused = true;
        }
    }
    return OverlayPanel::eventFilter(watched, event);
}
