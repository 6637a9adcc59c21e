#include "app/startup/logdialog.h"

#include "app/startup/platformhandler.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/savefile.h"
#include "framework/widgets/iconbutton.h"

#include <QBoxLayout>
#include <QDate>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QWindow>

namespace {

// The style sheet's class of each level's records.
const QHash<QtMsgType, QString> levelClasses = {
    {QtDebugMsg, QStringLiteral("d")},   {QtInfoMsg, QStringLiteral("i")},
    {QtWarningMsg, QStringLiteral("w")}, {QtCriticalMsg, QStringLiteral("c")},
    {QtFatalMsg, QStringLiteral("c")},
};

} // namespace

LogDialog::LogDialog(QWidget* parent, LoggingHandler& logging, PlatformHandler& platform)
    // A dialog window, so that the window manager learns whose window it is
    // shown over (see show()).
    : QWidget(parent, Qt::Dialog)
    , logging(&logging)
    , platform(&platform)
{
    setupUi();
}

LogDialog::~LogDialog() = default;

void LogDialog::setupUi()
{
    frame.setupUi(this, TrString(QStringLiteral("LogDialog"), QStringLiteral("Log")));
    // show() places it over its opener, which need not be the parent.
    frame.setAutoCenterOnParent(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&frame);

    auto* content = new QFrame(&frame);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    frame.contentLayout->addWidget(content);

    save = new IconButton(QStringLiteral(":/icons/import.svg"), content);
    save->setObjectName(QStringLiteral("copyButton"));
    save->setToolTip(tr("Save log"));
    contentLayout->addWidget(save, 0, Qt::AlignRight | Qt::AlignTop);
    connect(save, &QAbstractButton::clicked, this, &LogDialog::saveLog);

    view = new QTextEdit(content);
    view->setLineWrapMode(QTextEdit::NoWrap);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    contentLayout->addWidget(view);

    resize(800, 500);
    hide();
}

QString LogDialog::formatMessage(const LoggingHandler::LogMessage& message)
{
    // Records quote file names, server replies and HTML fragments: they are
    // text, never markup.
    return QStringLiteral("<span class=\"%1\">%2</span><br>")
        .arg(levelClasses.value(message.type, QStringLiteral("i")), message.message.toHtmlEscaped());
}

void LogDialog::show(QWidget* opener)
{
    // The style sheet sets the record colours while polishing; they must be
    // in the document before the first record is parsed.
    ensurePolished();

    // One connection at a time; a second show reloads and starts again, so
    // that records already queued for the old view are not added twice.
    disconnect(logging, nullptr, this, nullptr);
    ++generation;

    const CircularQueue<LoggingHandler::LogMessage> messages = logging->messages();
    QString html;
    for (int i = 0; i < messages.size(); ++i)
        html += formatMessage(messages.at(i));
    view->setHtml(html);

    // Always queued, also for records of the GUI thread: the signal comes
    // from inside whatever code logged, under the logging lock, where
    // changing the view (or a warning of the view, which Qt would then print
    // past the log) must not happen.
    const quint64 current = generation;
    connect(
        logging, &LoggingHandler::messageLogged, this,
        [this, current](const LoggingHandler::LogMessage& message) {
            if (current == generation)
                appendMessage(message);
        },
        Qt::QueuedConnection);

    if (!isVisible()) {
        // Left to the window manager, the window would go wherever it puts
        // new windows, on a small screen partly beyond its edge.
        QWidget* anchor = opener ? opener->window() : parentWidget();
        frame.centerOn(anchor);
        frame.keepInsideScreen();
        // Transient for the window that asked for it: a window manager that
        // guards the focus would otherwise map the log under the settings
        // window, where it cannot be seen, and raise() comes too early to help.
        if (anchor && anchor->window()->windowHandle()) {
            winId();
            windowHandle()->setTransientParent(anchor->window()->windowHandle());
        }
    }
    QWidget::show();
    raise();
    activateWindow();
}

void LogDialog::appendMessage(const LoggingHandler::LogMessage& message)
{
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    view->insertHtml(formatMessage(message));
}

void LogDialog::setStyle(const QString& text)
{
    style = text;
    updateStyle();
}

void LogDialog::updateStyle()
{
    view->document()->setDefaultStyleSheet(style);
}

void LogDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        hide();
    event->accept();
}

void LogDialog::hideEvent(QHideEvent* event)
{
    disconnect(logging, nullptr, this, nullptr);
    ++generation;
    view->clear();
    QWidget::hideEvent(event);
}

void LogDialog::saveLog()
{
    // Short dates hold slashes in many locales, which a file name cannot.
    QString date = locale().toString(QDate::currentDate(), QLocale::ShortFormat);
    date.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    const QString proposed = cleanupFileName(QStringLiteral("Mirabo log %0.txt").arg(date));

    const QList<QString> chosen =
        platform->browse(QFileDialog::AnyFile, tr("Select log file name"), QFileDialog::AcceptSave,
                         {tr("Log file") + QStringLiteral(" (*.txt)")}, proposed, QString(),
                         PlatformHandler::GivenOrRememberedPath);
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        return;

    // Written aside and put in place whole, so a failed write leaves an
    // earlier file as it was.
    SaveFile file(chosen.constFirst());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        const CircularQueue<LoggingHandler::LogMessage> messages = logging->messages();
        QTextStream stream(&file);
        for (int i = 0; i < messages.size(); ++i)
            stream << messages.at(i).message << '\n';
        stream.flush();
        if (file.commit())
            return;
    }
    // Shown in this very window, which is open while the user saves.
    OV_LOG_FAILURE_WARNING(fileErrorToError(file).errorString());
}
