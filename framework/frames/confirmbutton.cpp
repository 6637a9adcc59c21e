/*
 * Turns descriptions of a question's answers into a row of push buttons and keeps the lookups a
 * dialog needs afterwards. createDialogButtons makes and wires one DialogButton per description.
 * The returned ButtonRow maps source text to button and button to description, so a caller can get
 * from a stored key or a click back to the code and slot.
 */
#include "framework/frames/confirmbutton.h"

#include "framework/frames/dialogbutton.h"

#include <QFrame>
#include <QHBoxLayout>

ConfirmButton::ConfirmButton(const TrString& text, QDialog::DialogCode code, Role role)
    : text(text)
    , code(code)
    , role(role)
    , rememberable(code != QDialog::Rejected)
{
}

void ConfirmButton::setSaveWarning(const TrString& warning, QList<ConfirmButton> buttons)
{
    saveWarning = warning;
    saveWarningButtons = std::move(buttons);
}

ConfirmButton::ButtonRow ConfirmButton::createDialogButtons(QWidget* context, QList<ConfirmButton> buttons,
                                                            std::function<void(DialogButton*, int)> onFinish,
                                                            int minimumWidth)
{
    if (buttons.isEmpty()) {
        buttons = {ConfirmButton(TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("OK")), QDialog::Accepted,
                                 Normal),
                   ConfirmButton(TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("Cancel")),
                                 QDialog::Rejected, Normal)};
    }

    ButtonRow row;
    row.frame = new QFrame();
    row.frame->setObjectName(QStringLiteral("buttonFrame"));
    auto* layout = new QHBoxLayout(row.frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    int widest = 0;
    QList<DialogButton*> made;
    for (const ConfirmButton& description : std::as_const(buttons)) {
        auto* button = new DialogButton(description.text.tr(), row.frame);
        // Connected before the finish handler. Qt calls slots in connection order, so the answer's
        // own slot has run by the time onFinish is called.
        if (description.slot)
            QObject::connect(button, &QPushButton::clicked, context, description.slot);
        if (description.finish && onFinish) {
            const int code = description.code;
            QObject::connect(button, &QPushButton::clicked, context,
                             [onFinish, button, code] { onFinish(button, code); });
        }
        widest = qMax(widest, button->sizeHint().width());
        // Keyed by the untranslated text; of two answers with the same source text, only the later
        // button would be found here.
        row.buttonsByText.insert(description.text.sourceText(), button);
        row.confirmButtons.insert(button, description);
        layout->addWidget(button);
        if (description.role == Dangerous)
            button->setObjectName(QStringLiteral("dangerous"));
        else if (description.role == Primary)
            button->setObjectName(QStringLiteral("primary"));
        made.append(button);
    }

    // With size hints of 70 and 90 and a minimum of 80, both buttons become 90 wide and the
    // reported width is 2 * (90 + 15) - 15 = 195.
    const int width = qMax(minimumWidth, widest);
    for (DialogButton* button : std::as_const(made))
        button->setFixedWidth(width);
    // 15 per gap, not the layout's spacing: callers size their content to
    // this.
    row.width = int(made.size()) * (width + 15) - 15;
    return row;
}
