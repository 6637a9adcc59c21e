// The update prompt: the window that shows the server's offer, styled by a
// style sheet from the server that is first cut down to what is safe.

#include "app/services/autoupdater.h"

#include "framework/core/setting.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/widgets/checkbox.h"

#include <QColor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QGridLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Room kept right of and below the server's buttons in the prompt.
constexpr int PromptMargin = 16;
// The measure of the message: wide enough for a sentence on a line, narrow
// enough to be read.
constexpr int MessageMinWidth = 240;
constexpr int MessageMaxWidth = 560;

// A colour as style sheets write it: a name, #rgb forms, or rgb(), rgba(),
// hsv(), hsva(), hsl(), hsla() with plain numbers and percentages.
bool isStyleColour(const QString& value)
{
    static const QRegularExpression function(
        QStringLiteral("^(rgba?|hsva?|hsla?)\\(\\s*\\d{1,3}(\\.\\d+)?%?(\\s*,\\s*\\d{1,3}(\\.\\d+)?%?){2,3}\\s*\\)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression name(QStringLiteral("^(#[0-9a-f]{3,12}|[a-z]{3,30})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (function.match(value).hasMatch())
        return true;
    return name.match(value).hasMatch() && QColor::isValidColorName(value);
}

// One to four lengths, each at most a few hundred pixels or points (or a
// few dozen font heights).
bool isStyleSize(const QString& value)
{
    static const QRegularExpression length(QStringLiteral("^(\\d{1,4})(\\.\\d+)?(px|pt|em|ex)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    for (const QString& part : parts) {
        const QRegularExpressionMatch match = length.match(part);
        if (!match.hasMatch())
            return false;
        const int number = match.captured(1).toInt();
        const QString unit = match.captured(3).toLower();
        const int largest = unit == QLatin1String("em") || unit == QLatin1String("ex") ? 50 : 1000;
        if (number > largest)
            return false;
    }
    return true;
}

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QString AutoUpdater::safeStyleSheet(const QString& style)
{
    static const QSet<QString> colourProperties{
        QStringLiteral("color"),
        QStringLiteral("background"),
        QStringLiteral("background-color"),
        QStringLiteral("border-color"),
        QStringLiteral("border-top-color"),
        QStringLiteral("border-right-color"),
        QStringLiteral("border-bottom-color"),
        QStringLiteral("border-left-color"),
        QStringLiteral("selection-color"),
        QStringLiteral("selection-background-color"),
        QStringLiteral("alternate-background-color"),
    };
    static const QSet<QString> sizeProperties{
        QStringLiteral("font-size"),     QStringLiteral("width"),         QStringLiteral("height"),
        QStringLiteral("min-width"),     QStringLiteral("min-height"),    QStringLiteral("max-width"),
        QStringLiteral("max-height"),    QStringLiteral("padding"),       QStringLiteral("padding-top"),
        QStringLiteral("padding-right"), QStringLiteral("padding-bottom"), QStringLiteral("padding-left"),
        QStringLiteral("margin"),        QStringLiteral("margin-top"),    QStringLiteral("margin-right"),
        QStringLiteral("margin-bottom"), QStringLiteral("margin-left"),   QStringLiteral("border-width"),
        QStringLiteral("border-radius"), QStringLiteral("spacing"),
    };
    // Declarations only: a selector, a block or a comment could carry
    // anything, so the text is taken as one list of "name: value" pairs and
    // every pair that is not a colour or a size is dropped.
    QStringList kept;
    for (const QString& declaration : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).simplified();
        if ((colourProperties.contains(name) && isStyleColour(value))
            || (sizeProperties.contains(name) && isStyleSize(value)))
            kept.append(name + QStringLiteral(": ") + value + QLatin1Char(';'));
    }
    return kept.join(QLatin1Char(' '));
}

void AutoUpdater::openWebUrl(const QUrl& url) const
{
    // Links come from the server: only web pages reach the desktop.
    if (isWebUrl(url))
        QDesktopServices::openUrl(url);
    else
        qInfo().noquote() << "Not opening a link that is no web address:" << url.toString();
}

void AutoUpdater::askForUpdate(AutoUpdater::UpdateMessage message, const QString& styleSheet)
{
    QWidget* owner = parentWidget() ? parentWidget() : this;
    // A stop signal while the prompt is open closes the main window, whose
    // deletion then runs in the prompt's own event loop and takes the prompt
    // and this updater with it: the prompt lives on the heap, and nothing is
    // touched after it unless both are still there.
    const QPointer<AutoUpdater> self(this);
    const QPointer<QDialog> dialog = new QDialog(owner);
    dialog->setObjectName(QStringLiteral("updatePrompt"));
    dialog->setStyleSheet(styleSheet);
    auto* promptFrame = new BaseFrame(dialog);
    promptFrame->setupUi(dialog, TrString());
    promptFrame->setResizable(false);
    promptFrame->setFrameVisibility(BaseFrame::FrameVisibility(BaseFrame::Header | BaseFrame::FloatingHeader));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(promptFrame);

    auto* view = new HtmlBrowser(QString(), promptFrame);
    view->setObjectName(QStringLiteral("updateMessage"));
    view->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    view->setStylable(false);
    // Wrapped at the width measured below, not one line per paragraph.
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setUrlImages(message.images);
    view->setHtml(message.message);
    promptFrame->contentLayout->addWidget(view);

    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QSize largest = screen ? screen->availableSize() : QSize(1920, 1080);
    // The header floats over the content: the message starts below it, or
    // its close cross would cover the first words.
    QFrame* header = promptFrame->headerWidget();
    QMargins margins = promptFrame->contentLayout->contentsMargins();
    margins.setTop(std::max(margins.top(), header->sizeHint().height()));
    promptFrame->contentLayout->setContentsMargins(margins);
    // A text view asks for no size of its own: the message is measured, laid
    // out at its natural width (within a readable measure and the screen)
    // and given the height it then takes.
    QTextDocument* document = view->document();
    const int frameWidth = 2 * view->frameWidth();
    const int widest = std::max(1, std::min(MessageMaxWidth, largest.width() * 3 / 4) - frameWidth);
    document->setTextWidth(-1);
    const int textWidth = std::clamp(int(std::ceil(document->idealWidth())), std::min(MessageMinWidth, widest), widest);
    document->setTextWidth(textWidth);
    const int textHeight = int(std::ceil(document->size().height()));
    // Only a message taller than most of the screen scrolls.
    view->setMinimumSize(textWidth + frameWidth, std::min(textHeight, largest.height() * 3 / 4) + frameWidth);
    dialog->adjustSize();
    QDialog* prompt = dialog;
    connect(view, &QTextBrowser::anchorClicked, prompt, [prompt](const QUrl& url) {
        const QString path = url.path(QUrl::FullyDecoded);
        if (path == QLatin1String(":/startUpdate")) {
            prompt->accept();
        } else if (path == QLatin1String(":/cancelUpdate")) {
            prompt->reject();
        } else if (path.startsWith(QLatin1String(":/gotoAndCancel"))) {
            if (url.hasFragment() && !url.fragment().isEmpty()) {
                const QUrl target(url.fragment(QUrl::FullyDecoded));
                if (isWebUrl(target))
                    QDesktopServices::openUrl(target);
                else
                    qInfo().noquote() << "Not opening a link that is no web address:" << target.toString();
            }
            prompt->reject();
        }
    });

    // The server places its buttons and the consent box, but never beyond
    // the screen the prompt can grow to: a far-off position would make a
    // window of gigabytes.
    const auto place = [&largest](QWidget* widget, const QPoint& position) {
        widget->setMaximumSize(largest);
        widget->adjustSize();
        widget->move(std::clamp(position.x(), 0, std::max(0, largest.width() - widget->width())),
                     std::clamp(position.y(), 0, std::max(0, largest.height() - widget->height())));
    };

    QList<DialogButton*> acceptButtons;
    for (const UpdateButton& button : message.buttons) {
        auto* widget = new DialogButton(button.label, prompt);
        widget->setObjectName(button.role);
        const QString style = safeStyleSheet(button.style);
        if (!style.isEmpty())
            widget->setStyleSheet(style);
        place(widget, button.position);
        if (button.action == QLatin1String("accept"))
            acceptButtons.append(widget);
        connect(widget, &QPushButton::clicked, prompt, [this, prompt, button] {
            if (!button.url.isEmpty())
                openWebUrl(QUrl(button.url));
            if (button.action == QLatin1String("accept")) {
                prompt->accept();
            } else if (button.action == QLatin1String("skip")) {
                skipVersionSetting->set(newVersion);
                prompt->reject();
            } else if (button.action == QLatin1String("reject")) {
                prompt->reject();
            }
        });
    }

    if (!message.consentLabel.isEmpty()) {
        auto* consentFrame = new QFrame(prompt);
        consentFrame->setObjectName(QStringLiteral("dontShowAgainFrame"));
        auto* grid = new QGridLayout(consentFrame);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* box = new CheckBox(consentFrame);
        box->setObjectName(QStringLiteral("dontShowAgain"));
        grid->addWidget(box, 0, 0);
        // The text is the server's HTML: shown by a view that reads no local
        // file, and its links open only when they are web pages, like every
        // other link of the prompt.
        auto* label = new HtmlBrowser(QString(), consentFrame);
        label->setObjectName(QStringLiteral("dontShowAgainLabel"));
        label->setStylable(false);
        label->setOpenWebLinks(false);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        label->setFrameShape(QFrame::NoFrame);
        label->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        label->setStyleSheet(QStringLiteral("font-size: 11px; background: transparent;"));
        label->setHtml(message.consentLabel);
        connect(label, &QTextBrowser::anchorClicked, prompt, [this](const QUrl& link) { openWebUrl(link); });
        box->registerLabel(label);
        grid->addWidget(label, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
        for (DialogButton* button : acceptButtons) {
            button->setEnabled(false);
            connect(box, &QAbstractButton::toggled, button, &QWidget::setEnabled);
        }
        const QString style = safeStyleSheet(message.consentStyle);
        if (!style.isEmpty())
            consentFrame->setStyleSheet(style);
        place(consentFrame, message.consentPosition);
    }

    // The prompt grows to show every one of them.
    QRect bounds(QPoint(0, 0), dialog->size());
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != promptFrame && !child->isWindow())
            bounds |= child->geometry().adjusted(0, 0, PromptMargin, PromptMargin);
    }
    dialog->resize(bounds.size().boundedTo(largest));

    header->show();
    header->setGeometry(0, 0, dialog->width(), header->sizeHint().height());
    header->raise();

    const int result = dialog->exec();
    if (!self || !dialog)
        return;
    delete dialog;
    if (result == QDialog::Accepted)
        emit updateRequested();
}
