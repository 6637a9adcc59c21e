#pragma once

#include "framework/core/error.h"
#include "framework/frames/baseframe.h"

#include <QDialog>

#include <functional>

class QBoxLayout;
class QFrame;

// Shows one error in a modal frameless window titled "Error": its message, a
// button that copies the whole error text, the sub-errors as HTML with
// clickable file links, and OK. Every error shown is first reported to the
// process-wide error callback.
class ErrorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ErrorDialog(QWidget* parent = nullptr);
    ~ErrorDialog() override;

    // Fills the dialog and runs it; each call adds a new set of widgets, so
    // every error gets a dialog of its own.
    int exec(const Error& error);
    // Shows nothing: there is no error to show.
    int exec() override;

    void setSuppressCallback(bool suppress) { suppressCallback = suppress; }
    static void setErrorCallback(std::function<void(const Error&)> callback);
    // While set, nobody is there to read an error (a script drives the
    // program): exec hands the error to it and returns at once instead of
    // waiting in a modal loop that nothing would ever end. An empty function
    // shows errors again.
    static void setUnattendedCallback(std::function<void(const Error&)> callback);

    // The message and all sub-errors as plain text.
    void copyToClipboard();

    BaseFrame& getFrame() { return frame; }
    QFrame* getContentFrame() const { return contentFrame; }

    // Fills and shows the dialog without a modal loop of its own, for
    // callers that run one elsewhere (and for tests).
    void fill(const Error& error);

protected:
    bool event(QEvent* event) override;

private:
    static std::function<void(const Error&)> errorCallback;
    static std::function<void(const Error&)> unattendedCallback;

    bool suppressCallback = false;
    BaseFrame frame;
    QFrame* contentFrame = nullptr;
    QBoxLayout* contentFrameLayout = nullptr;
    Error error;
};
