/*
 * Asks the user a question in a modal dialog and can remember the answer in a Setting. Text is
 * wrapped in a label, the label or another widget becomes the content, and the last exec overload
 * then answers from the setting, reports to unattendedCallback or runs the event loop. A click
 * records clickedButton and accepts or rejects, which leads to done, where the answer is stored
 * and confirmCallback is told. Both callbacks are static and so shared by all dialogs.
 */
#include "framework/frames/confirmdialog.h"

#include "framework/core/setting.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/confirmationasker.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The widgets' questions (the progress panel's "Cancel load") wear this
// dialog; installed while the dialog is linked into the program.
class ConfirmDialogAsker : public ConfirmationAsker
{
public:
    // Constructing the object is what registers it: confirmDialogAsker below is created during
    // static initialization and becomes the shared instance.
    ConfirmDialogAsker() { ConfirmationAsker::instance = this; }

    int ask(QWidget* parent, const TrString& title, const QString& question, const TrString& dangerousAnswer,
            const TrString& normalAnswer, const std::function<void(QDialog*)>& opened) override
    {
        auto* dialog = new ConfirmDialog(parent, title,
                                         {ConfirmButton(dangerousAnswer, QDialog::Accepted, ConfirmButton::Dangerous),
                                          ConfirmButton(normalAnswer, QDialog::Rejected, ConfirmButton::Normal)});
        // exec runs a nested event loop in which the parent, and with it the dialog, may be
        // destroyed. The guard is then null and the delete does nothing, instead of freeing the
        // dialog twice.
        QPointer<ConfirmDialog> guard(dialog);
        opened(dialog);
        const int answer = dialog->exec(question, nullptr, QDialog::Accepted);
        delete guard.data();
        return answer;
    }
};

ConfirmDialogAsker confirmDialogAsker;

// What a question says, without markup: its label, or the labels and texts
// of a content widget put together.
QString contentText(QWidget* content)
{
    if (!content)
        return QString();
    QStringList parts;
    const auto addLabel = [&parts](const QLabel* label) {
        const QString text = QTextDocumentFragment::fromHtml(label->text()).toPlainText().trimmed();
        if (!text.isEmpty())
            parts.append(text);
    };
    if (const auto* label = qobject_cast<const QLabel*>(content)) {
        addLabel(label);
        return parts.join(QLatin1Char(' '));
    }
    for (const QLabel* label : content->findChildren<QLabel*>())
        addLabel(label);
    for (const QTextEdit* edit : content->findChildren<QTextEdit*>()) {
        const QString text = edit->toPlainText().trimmed();
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QLatin1Char(' '));
}

// A text wraps at the dialog's width; controls that need more room (a path
// field, a settings page's rows) widen the dialog. A page sizes its labels
// and fields only once its style and texts are known, after it was handed
// over, so this is asked again whenever its layout changes.
void fitContentWidth(QWidget* content, int labelMaxWidth)
{
    if (!content)
        return;
    // Size hints depend on the style, so it is applied before measuring. With a labelMaxWidth of
    // 400, controls that need 520 fix the content at 520, while controls that need 300 leave it at
    // 400.
    content->ensurePolished();
    content->setFixedWidth(qMax(labelMaxWidth, content->minimumSizeHint().width()));
}

} // namespace

std::function<void(const QString&, const QString&)> ConfirmDialog::confirmCallback;
// While this is set, exec reports the question here and returns Rejected without opening a dialog,
// unless the setting has already settled the answer.
std::function<void(const QString&, const QString&)> ConfirmDialog::unattendedCallback;

ConfirmDialog::ConfirmDialog(QWidget* parent, const TrString& title, QList<ConfirmButton> buttons)
    : QDialog(parent)
    , title(title)
{
    frame.setupUi(this, title);
    frame.setResizable(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&frame);

    contentFrame = new QFrame();
    contentFrame->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    auto* contentFrameLayout = new QVBoxLayout(contentFrame);
    contentFrameLayout->setContentsMargins(0, 0, 0, 0);
    frame.contentLayout->addWidget(contentFrame);

    auto* bottomFrame = new QFrame();
    auto* bottomLayout = new QVBoxLayout(bottomFrame);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    frame.contentLayout->addWidget(bottomFrame);

    dontShowAgainFrame = new QFrame(bottomFrame);
    dontShowAgainFrame->setObjectName(QStringLiteral("dontShowAgainFrame"));
    auto* grid = new QGridLayout(dontShowAgainFrame);
    grid->setContentsMargins(0, 0, 0, 0);
    dontShowAgain = new CheckBox(dontShowAgainFrame);
    dontShowAgain->setObjectName(QStringLiteral("dontShowAgain"));
    dontShowAgainLabel = new QLabel(dontShowAgainFrame);
    QFont labelFont = dontShowAgainLabel->font();
    labelFont.setPixelSize(11);
    dontShowAgainLabel->setFont(labelFont);
    dontShowAgainLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dontShowAgain->registerLabel(dontShowAgainLabel);
    grid->addWidget(dontShowAgain, 0, 0);
    grid->addWidget(dontShowAgainLabel, 0, 1);
    bottomLayout->addWidget(dontShowAgainFrame);

    ConfirmButton::ButtonRow row = ConfirmButton::createDialogButtons(
        this, std::move(buttons),
        [this](DialogButton* button, int code) {
            // Set before accept or reject, because both end in done, which reads it to know which
            // answer to store and report.
            clickedButton = button;
            if (code == QDialog::Accepted)
                accept();
            else
                reject();
        },
        0);
    buttonFrame = row.frame;
    buttonsByText = row.buttonsByText;
    confirmButtons = row.confirmButtons;
    buttonRowWidth = row.width;
    bottomLayout->addWidget(buttonFrame);
    labelMaxWidth = qMax(labelMaxWidth, buttonRowWidth);
}

ConfirmDialog::~ConfirmDialog() = default;

void ConfirmDialog::setConfirmCallback(std::function<void(const QString&, const QString&)> callback)
{
    confirmCallback = std::move(callback);
}

void ConfirmDialog::setUnattendedCallback(std::function<void(const QString&, const QString&)> callback)
{
    unattendedCallback = std::move(callback);
}

int ConfirmDialog::exec()
{
    // The inherited call carries no question, so it opens nothing and gives 0, the value of
    // QDialog::Rejected. The last overload therefore has to name QDialog::exec to run the dialog.
    return 0;
}

int ConfirmDialog::exec(const QString& text, Setting* newSetting, QDialog::DialogCode defaultCode)
{
    auto* label = new RichTextLabel(text, nullptr);
    label->setWordWrap(true);
    return exec(label, nullptr, newSetting, defaultCode);
}

int ConfirmDialog::exec(QWidget* newContent, QWidget* focusWidget, Setting* newSetting,
                        QDialog::DialogCode defaultCode)
{
    // A dialog can be run again with other content. The old widget is taken out and hidden at
    // once, while deleteLater puts off its deletion so that calls still running in it can return.
    if (content && content != newContent) {
        contentFrame->layout()->removeWidget(content);
        content->hide();
        content->deleteLater();
    }
    newContent->setParent(contentFrame);
    contentFrame->layout()->addWidget(newContent);
    newContent->show();
    newContent->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    content = newContent;
    fitContentWidth(content, labelMaxWidth);
    focusField = focusWidget;
    return exec(newSetting, defaultCode);
}

int ConfirmDialog::exec(Setting* newSetting, QDialog::DialogCode defaultCode)
{
    dontShowAgain->setChecked(false);
    dontShowAgainFrame->hide();

    if (newSetting) {
        QString boxText;
        QVariant value = newSetting->get();
        if (value.typeId() == QMetaType::Bool) {
            // True means the question was switched off: defaultCode is returned, and neither a
            // slot nor a callback runs.
            if (value.toBool() && !ignoreDontShowAgain)
                return defaultCode;
            boxText = QCoreApplication::translate("ConfirmDialog", "Don't show this again");
        } else {
            // One hash can serve several dialogs, each looking up its own dialogId. If the id is
            // mapped to "Save", remembered becomes "Save"; a missing id gives an empty string and
            // the question is asked.
            if (value.typeId() == QMetaType::QVariantHash)
                value = value.toHash().value(dialogId);
            const QString remembered = value.toString();
            // A remembered text counts only if this dialog has a button for it; otherwise the user
            // is asked again. On a match the button's slot runs and its code is returned, but done
            // is bypassed and confirmCallback is not told.
            if (!remembered.isEmpty() && !ignoreDontShowAgain && buttonsByText.contains(remembered)) {
                const ConfirmButton& answer = confirmButtons.value(buttonsByText.value(remembered));
                if (answer.slot)
                    answer.slot();
                return answer.code;
            }
            boxText = QCoreApplication::translate("ConfirmDialog", "Remember my choice");
        }
        dontShowAgainLabel->setText(dontShowAgainText.isEmpty() ? boxText : dontShowAgainText);
        dontShowAgainFrame->show();
    }

    if (unattendedCallback) {
        unattendedCallback(title.tr(), contentText(content));
        // Reported as a question closed without a button; nothing is
        // remembered and no button's action runs.
        if (confirmCallback && !suppressCallback)
            confirmCallback(title.sourceText(), QString());
        // done is not called on this path, so the result is set by hand to make result() agree
        // with the return value.
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }

    // done uses both of these. A clickedButton left from an earlier run would be taken for this
    // run's answer if the dialog were closed without a button.
    setting = newSetting;
    clickedButton = nullptr;
    focusOnOpening();
    adjustSize();
    if (parentWidget())
        QApplication::alert(parentWidget());
    return QDialog::exec();
}

void ConfirmDialog::focusOnOpening()
{
    // The named field, else the recommended answer (the first one when none
    // is recommended): what Return does is what shows the focus, and a
    // keyboard user sees where Tab starts from.
    DialogButton* recommended = nullptr;
    // confirmButtons is a hash without a fixed order, so the choice is predictable only with at
    // most one enabled Primary button.
    for (auto it = confirmButtons.cbegin(); it != confirmButtons.cend(); ++it) {
        if (it.value().role == ConfirmButton::Primary && it.key()->isEnabled())
            recommended = it.key();
    }
    if (!recommended && !focusField && buttonFrame)
        recommended = buttonFrame->findChild<DialogButton*>();
    QWidget* target = focusField ? focusField.data() : recommended;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    // With a field to fill first, Return still gives the recommended answer
    // once the field is done, as in any dialog.
    if (recommended)
        recommended->setDefault(true);
    // The style draws a focus frame only after a key moved the focus; the
    // one given here must show from the start.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void ConfirmDialog::done(int result)
{
    // When the dialog is closed without a button there is no answer to store, and the setting
    // stays as it was.
    if (setting && clickedButton) {
        const ConfirmButton answer = confirmButtons.value(clickedButton);
        if (answer.rememberable) {
            const QVariant value = setting->get();
            if (value.typeId() == QMetaType::Bool) {
                // Written both ways: leaving the box unticked stores false. Other kinds of setting
                // are touched only when the box is ticked, so an earlier choice survives.
                setting->set(dontShowAgain->isChecked());
            } else if (dontShowAgain->isChecked()) {
                bool store = true;
                const QString warning = answer.saveWarning.tr();
                if (!warning.isEmpty()) {
                    ConfirmDialog question(this, TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("Save choice")),
                                           answer.saveWarningButtons);
                    // No setting is passed, so this second question cannot itself be remembered.
                    // Declining it only drops the remembering; the first answer still takes
                    // effect.
                    store = question.exec(warning, nullptr, QDialog::Accepted) == QDialog::Accepted;
                }
                if (store) {
                    // The source text does not change with the interface language, and it is the
                    // key exec looks up in buttonsByText.
                    const QString key = answer.text.sourceText();
                    if (value.typeId() == QMetaType::QVariantHash) {
                        // The whole hash is read, changed and written back, which keeps the
                        // answers stored under other ids.
                        QVariantHash hash = value.toHash();
                        hash.insert(dialogId, key);
                        setting->set(hash);
                    } else {
                        setting->set(key);
                    }
                }
            }
        }
    }
    // Told before QDialog::done ends the event loop, so the callback runs before exec returns to
    // its caller.
    if (confirmCallback && !suppressCallback) {
        const QString button =
            clickedButton ? confirmButtons.value(clickedButton).text.sourceText() : QString();
        confirmCallback(title.sourceText(), button);
    }
    QDialog::done(result);
}

bool ConfirmDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        // content may still be null before the first question, which fitContentWidth accepts. The
        // width is fixed first so that adjustSize can fit the dialog to it.
        fitContentWidth(content, labelMaxWidth);
        adjustSize();
    }
    return handled;
}
