#include "framework/frames/errordialog.h"

#include "framework/core/fileutils.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/htmlbrowser.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

// The copy icon ships with the frames library, whose resources a static
// link would otherwise drop.
static void initFramesResources()
{
    Q_INIT_RESOURCE(frames);
}

namespace {

// Confirms a copy at the pointer, in the framework's tool tip when the
// application has its handler (a dialog shown without one uses Qt's).
void showCopiedTip(const QString& text)
{
    if (ToolTipHandler::instance) {
        ToolTipHandler::instance->showTip(nullptr, text, QCursor::pos());
        return;
    }
    QToolTip::showText(QCursor::pos(), text);
}

} // namespace

std::function<void(const Error&)> ErrorDialog::errorCallback;
std::function<void(const Error&)> ErrorDialog::unattendedCallback;

ErrorDialog::ErrorDialog(QWidget* parent)
    : QDialog(parent)
{
    initFramesResources();
    frame.setupUi(this, TrString(QStringLiteral("ErrorDialog"), QStringLiteral("Error")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&frame);
    contentFrame = new QFrame();
    contentFrameLayout = new QBoxLayout(QBoxLayout::TopToBottom, contentFrame);
    contentFrameLayout->setContentsMargins(0, 0, 0, 0);
    frame.contentLayout->addWidget(contentFrame);
}

ErrorDialog::~ErrorDialog() = default;

void ErrorDialog::setErrorCallback(std::function<void(const Error&)> callback)
{
    errorCallback = std::move(callback);
}

void ErrorDialog::setUnattendedCallback(std::function<void(const Error&)> callback)
{
    unattendedCallback = std::move(callback);
}

int ErrorDialog::exec()
{
    return 0;
}

int ErrorDialog::exec(const Error& shown)
{
    if (unattendedCallback) {
        // Counted as every error is, though not shown.
        if (errorCallback && !suppressCallback)
            errorCallback(shown);
        error = shown;
        unattendedCallback(shown);
        return QDialog::Rejected;
    }
    fill(shown);
    return QDialog::exec();
}

void ErrorDialog::fill(const Error& shown)
{
    if (errorCallback && !suppressCallback)
        errorCallback(shown);
    error = shown;

    auto* outer = new QVBoxLayout();
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    // The message's HTML form: its arguments (file names, a server's text)
    // are escaped, so markup in them shows as text.
    auto* message = new RichTextLabel(error.htmlMessage(), contentFrame);
    message->setObjectName(QStringLiteral("errorMessage"));
    message->setWordWrap(true);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addWidget(message);

    auto* copyButton = new IconButton(QStringLiteral(":/ov/icons/copy.svg"), contentFrame);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setToolTip(QCoreApplication::translate("ErrorDialog", "Copy error to clipboard"));
    connect(copyButton, &QPushButton::clicked, this, [this] {
        copyToClipboard();
        showCopiedTip(QCoreApplication::translate("ErrorDialog", "Copied to clipboard!"));
    });
    row->addWidget(copyButton, 0, Qt::AlignRight | Qt::AlignTop);
    outer->addLayout(row);

    if (!error.subErrors().isEmpty()) {
        auto* browser = new HtmlBrowser(QString(), contentFrame);
        browser->setObjectName(QStringLiteral("errorBrowser"));
        browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        browser->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
        browser->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        browser->setShowLinkTooltips(true);
        // The links are files the error names: they are revealed, not opened.
        browser->setOpenWebLinks(false);
        QStringList parts;
        for (const Error& subError : error.subErrors())
            parts.append(subError.htmlErrorString());
        browser->setHtml(parts.join(QStringLiteral("<br>")));
        // Its lines do not wrap, and the dialog's other content asks for
        // little width: without a width of its own the browser would open
        // narrow and cut the reason off behind a scroll bar. Up to two
        // thirds of the screen it takes its longest line.
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        const int most = screen ? screen->availableGeometry().width() * 2 / 3 : 800;
        const int longest = int(std::ceil(browser->document()->idealWidth())) + 2 * browser->frameWidth()
                            + browser->verticalScrollBar()->sizeHint().width();
        browser->setMinimumWidth(qMin(longest, most));
        connect(browser, &QTextBrowser::anchorClicked, this,
                [](const QUrl& link) { openFileLocation(link.toString(QUrl::DecodeReserved)); });
        outer->addWidget(browser, 1);
    }
    contentFrameLayout->addLayout(outer);

    auto* buttonFrame = new QFrame();
    buttonFrame->setObjectName(QStringLiteral("buttonFrame"));
    buttonFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    auto* ok = new DialogButton(QCoreApplication::translate("ErrorDialog", "OK"), buttonFrame);
    connect(ok, &QPushButton::clicked, this, &QDialog::reject);
    buttonLayout->addWidget(ok);
    contentFrameLayout->addWidget(buttonFrame, 0, Qt::AlignHCenter);
}

void ErrorDialog::copyToClipboard()
{
    QGuiApplication::clipboard()->setText(error.errorString());
}

bool ErrorDialog::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->matches(QKeySequence::Copy)) {
            copyToClipboard();
            event->accept();
            return true;
        }
    }
    return QDialog::event(event);
}
