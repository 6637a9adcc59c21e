/*
 * Builds and drives one notification that shows either an error's text with links or a caller's
 * widget. The constructor makes the frame and the parts for an error; setError() and setWidget()
 * then switch which content is visible. Link clicks go to onDetails() and onAction(), and closing
 * ends in closeEvent(), which schedules the deletion.
 */
#include "app/startup/toast.h"

#include "framework/frames/errordialog.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/widgetfader.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>

std::function<void(QWidget*, const Error&)> Toast::showDetails;

Toast::Toast(QWidget* parent, const ToastHandler::ToastOptions& toastOptions, OverlayLayoutProvider* layoutProvider)
    : Notification(parent, layoutProvider)
    , options(toastOptions)
{
    setObjectName(QStringLiteral("toast"));
    notificationLayout()->setSpacing(0);

    contentWidget = new QFrame(notificationFrame());
    messageLayout = new QBoxLayout(QBoxLayout::TopToBottom, contentWidget);
    messageLayout->setSpacing(0);
    message = new RichTextLabel(QString(), contentWidget);
    messageLayout->addWidget(message);

    links = new QFrame(contentWidget);
    auto* linksLayout = new QBoxLayout(QBoxLayout::LeftToRight, links);
    linksLayout->setContentsMargins(0, 0, 0, 0);
    linksLayout->setSpacing(20);

    // Both values go in by one arg() call, so a %1 inside the translated text is not replaced in
    // turn.
    const QString linkTemplate = QStringLiteral("<a href=\"%1\" style=\"font-size: 11px;\">%2</a>");
    details = new RichTextLabel(
        linkTemplate.arg(QStringLiteral("details"), QCoreApplication::translate("Toast", "Details")), links);
    // With external links on, QLabel would open the href itself and not emit linkActivated.
    details->setOpenExternalLinks(false);
    connect(details, &QLabel::linkActivated, this, &Toast::onDetails);
    linksLayout->addWidget(details, 1);

    if (options.action) {
        const QString text =
            options.actionText.isEmpty() ? QCoreApplication::translate("Toast", "Retry") : options.actionText;
        action = new RichTextLabel(linkTemplate.arg(QStringLiteral("action"), text), links);
        action->setOpenExternalLinks(false);
        action->setAlignment(Qt::AlignRight);
        connect(action, &QLabel::linkActivated, this, &Toast::onAction);
        linksLayout->addWidget(action, 2);
    }
    messageLayout->addWidget(links);
    notificationLayout()->addWidget(contentWidget);

    if (options.closable) {
        close_ = new IconButton(QStringLiteral(":/ov/icons/close.svg"), notificationFrame());
        close_->setObjectName(QStringLiteral("closeButton"));
        connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
        notificationLayout()->addWidget(close_, 0, Qt::AlignTop);
    }

    // A toast that offers an action gets no timeout here, so its link does not fade before it is
    // used.
    if (!options.action && options.idleTimeout > 0) {
        fader()->setIdleTimeout(options.idleTimeout);
        fader()->setFadeOptions(WidgetFader::Hover | WidgetFader::Idle);
    }
    updatePadding();
}

void Toast::setError(const Error& newError)
{
    error = newError;
    message->setText(error.htmlMessage());
    message->show();
    links->show();
    // Hidden rather than deleted, so a later setWidget() can show the same one again.
    if (customWidget)
        customWidget->hide();
}

void Toast::setWidget(QWidget* widget)
{
    // A toast updated by its id shows the newest widget, not a stack of them.
    if (customWidget && customWidget != widget)
        delete customWidget;
    customWidget = widget;
    // Adding it to the layout makes contentWidget its parent, which then deletes the widget along
    // with itself.
    messageLayout->addWidget(widget);
    widget->show();
    message->hide();
    links->hide();
}

void Toast::updatePadding()
{
    Notification::updatePadding();
    // The base constructor calls this before the toast's own parts exist.
    if (!messageLayout)
        return;
    const int p = getPadding();
    // With p = 16 the frame leaves 4 at the top and the message adds 12, so the text still starts
    // 16 down while the button sits 4 from the corner.
    if (close_) {
        notificationLayout()->setContentsMargins(p, p / 4, p / 4, p);
        messageLayout->setContentsMargins(0, int(p * 0.25 * 3), 0, 0);
    } else {
        notificationLayout()->setContentsMargins(p, p, p, p);
        messageLayout->setContentsMargins(0, 0, 0, 0);
    }
}

void Toast::onDetails()
{
    // close() deletes only later, and not inside the dialog's nested event loop, so error stays
    // valid below.
    if (options.closable && options.closeOnDetails)
        close();
    if (showDetails) {
        showDetails(parentWidget(), error);
        return;
    }
    ErrorDialog dialog(parentWidget());
    // The error was reported when its toast was queued.
    dialog.setSuppressCallback(true);
    dialog.exec(error);
}

void Toast::onAction()
{
    if (options.action && options.action())
        close();
}

void Toast::closeEvent(QCloseEvent* event)
{
    Notification::closeEvent(event);
    // Deferred, as the close may come from onDetails() or onAction(), which are then still running
    // on this object.
    deleteLater();
}
