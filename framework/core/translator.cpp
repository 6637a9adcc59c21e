#include "framework/core/translator.h"

#include <QEvent>

Translator::Translator(QObject* watched, std::function<void()> callback)
    : QObject(watched), m_callback(std::move(callback))
{
    watched->installEventFilter(this);
}

bool Translator::eventFilter(QObject* watched, QEvent* event)
{
    // Changing the language sends a burst of events (one per translator file
    // and per widget); re-applying the texts once, later, is enough.
    if (event->type() == QEvent::LanguageChange && !m_pending) {
        m_pending = true;
        QMetaObject::invokeMethod(this, &Translator::runCallback, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void Translator::runCallback()
{
    if (m_callback)
        m_callback();
    m_pending = false;
}
