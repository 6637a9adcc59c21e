#pragma once

#include "app/startup/toasthandler.h"
#include "framework/core/error.h"
#include "framework/widgets/notification.h"

#include <QPointer>

class IconButton;
class QBoxLayout;
class QFrame;
class RichTextLabel;

// One toast: an error's message with a "Details" link that opens the full
// error, an optional action link and a close button; or a custom widget.
class Toast : public Notification
{
    Q_OBJECT

public:
    Toast(QWidget* parent, const ToastHandler::ToastOptions& options, OverlayLayoutProvider* layoutProvider);

    void setError(const Error& error);
    void setWidget(QWidget* widget);
    void updatePadding() override;

    Error getError() const { return error; }
    RichTextLabel* messageLabel() const { return message; }
    RichTextLabel* detailsLink() const { return details; }
    RichTextLabel* actionLink() const { return action; }
    QFrame* linksRow() const { return links; }
    IconButton* closeButton() const { return close_; }

    // Replaces the modal error dialog of "Details" (tests).
    static std::function<void(QWidget* parent, const Error& error)> showDetails;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onDetails();
    void onAction();

    ToastHandler::ToastOptions options;
    QFrame* contentWidget = nullptr;
    QBoxLayout* messageLayout = nullptr;
    RichTextLabel* message = nullptr;
    QFrame* links = nullptr;
    RichTextLabel* details = nullptr;
    RichTextLabel* action = nullptr;
    IconButton* close_ = nullptr;
    QPointer<QWidget> customWidget;
    Error error;
};
