#pragma once

#include "framework/core/trstring.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/confirmbutton.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class CheckBox;
class DialogButton;
class QFrame;
class QLabel;
class Setting;

// The framework's question: a title, a message (or any widget), an optional
// check box that remembers the answer in a setting, and a row of buttons.
// A remembered answer returns at once without showing anything. Every answer
// given in the dialog is reported to the process-wide confirm callback.
//
// The remembered answer depends on the setting's type: a bool means "don't
// show this again" and answers with the default code; a hash keeps one
// answer per dialog id; any other type keeps the answer as text. Answers are
// stored as the buttons' untranslated texts, so they survive a change of
// language.
class ConfirmDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(int labelMaxWidth MEMBER labelMaxWidth)

public:
    ConfirmDialog(QWidget* parent, const TrString& title, QList<ConfirmButton> buttons = {});
    ~ConfirmDialog() override;

    // Outside text in a rich-text question must be escaped by the caller.
    int exec(const QString& text, Setting* setting, QDialog::DialogCode defaultCode);
    int exec(QWidget* content, QWidget* focusWidget, Setting* setting, QDialog::DialogCode defaultCode);
    int exec(Setting* setting, QDialog::DialogCode defaultCode);
    // Shows nothing: a question needs its remember setting and default code.
    int exec() override;

    void setDialogId(const QString& id) { dialogId = id; }
    void setDontShowAgainLabel(const QString& text) { dontShowAgainText = text; }
    void setIgnoreDontShowAgain(bool ignore) { ignoreDontShowAgain = ignore; }
    void setSuppressCallback(bool suppress) { suppressCallback = suppress; }
    DialogButton* getButton(const QString& sourceText) const { return buttonsByText.value(sourceText); }

    // Receives the title's and the clicked button's source texts (empty when
    // the dialog was closed without a button).
    static void setConfirmCallback(std::function<void(const QString&, const QString&)> callback);
    // While set, nobody is there to answer (a script drives the program): a
    // question without a remembered answer is handed to it, as its title and
    // its text without markup, and ends at once unanswered, as if closed
    // (QDialog::Rejected), instead of waiting in a modal loop that nothing
    // would ever end. An empty function asks again.
    static void setUnattendedCallback(std::function<void(const QString& title, const QString& text)> callback);

    BaseFrame& getFrame() { return frame; }
    CheckBox* dontShowAgainCheckBox() const { return dontShowAgain; }
    QLabel* dontShowAgainTextLabel() const { return dontShowAgainLabel; }
    QFrame* dontShowAgainRow() const { return dontShowAgainFrame; }
    QFrame* buttonRow() const { return buttonFrame; }
    int getButtonRowWidth() const { return buttonRowWidth; }
    QWidget* getContent() const { return content; }

    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    void focusOnOpening();

private:
    static std::function<void(const QString&, const QString&)> confirmCallback;
    static std::function<void(const QString&, const QString&)> unattendedCallback;

    int labelMaxWidth = 300;
    BaseFrame frame;
    TrString title;
    QString dialogId;
    QLabel* dontShowAgainLabel = nullptr;
    CheckBox* dontShowAgain = nullptr;
    QFrame* dontShowAgainFrame = nullptr;
    QString dontShowAgainText;
    Setting* setting = nullptr;
    DialogButton* clickedButton = nullptr;
    bool ignoreDontShowAgain = false;
    QFrame* contentFrame = nullptr;
    QWidget* content = nullptr;
    // The field that takes the focus when the dialog opens; none: a button.
    QPointer<QWidget> focusField;
    QFrame* buttonFrame = nullptr;
    QHash<QString, DialogButton*> buttonsByText;
    QHash<DialogButton*, ConfirmButton> confirmButtons;
    int buttonRowWidth = 0;
    bool suppressCallback = false;
};
