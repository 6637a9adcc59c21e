#include "mainwindow.h"

#include "app/startup/application.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QTextStream>
#include <QVBoxLayout>

namespace {
// Writes text to the file named by an option. A file that cannot be opened
// is skipped without a message, like every dump.
void writeDump(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream << text;
    stream.flush();
    file.flush();
    file.close();
}
} // namespace

MainWindow::MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& logging)
    : server(server)
    , pool(pool)
    , logging(logging)
{
    setAttribute(Qt::WA_DeleteOnClose);

    openFilesIn = Setting::create(QStringLiteral("OpenFilesIn"), QVariant::fromValue(Application::OpenInMode::NewWindow),
                                  Setting::UserOption, Setting::NotSensitive, QStringLiteral("General Settings"));
    setWindowTitle(QStringLiteral("Mirabo"));
    resize(800, 600);

    label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    updateText();

    connect(this, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);

    if (writeDumps(parser)) {
        QCoreApplication::exit(0);
        return;
    }
    if (parser.isSet(QStringLiteral("command-help"))) {
        qWarning().noquote() << "Command-line commands are not available in this version.";
        QCoreApplication::exit(0);
        return;
    }
    if (parser.isSet(QStringLiteral("command"))) {
        qWarning().noquote() << "Command-line commands are not available in this version; ignored:"
                             << parser.values(QStringLiteral("command")).join(QStringLiteral(", "));
    }

    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        handleOpenFileRequest(urls);
    }
    show();
}

MainWindow::~MainWindow() = default;

bool MainWindow::writeDumps(QCommandLineParser& parser)
{
    const QString keybindings = QStringLiteral("print-keybindings");
    const QString settings = QStringLiteral("print-settings");
    const QString errors = QStringLiteral("print-errors");
    if (!parser.isSet(keybindings) && !parser.isSet(settings) && !parser.isSet(errors))
        return false;

    if (parser.isSet(keybindings))
        qWarning().noquote() << "The key binding list is not available in this version.";
    if (parser.isSet(settings))
        qWarning().noquote() << "The settings list is not available in this version.";
    if (parser.isSet(errors))
        writeDump(parser.value(errors), Error::errorMessagesToJson());
    return true;
}

void MainWindow::handleOpenFileRequest(QList<QUrl> urls)
{
    for (const QUrl& url : std::as_const(urls))
        qInfo() << "Open file requested:" << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    openRequests.append(urls);
    updateText();
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

QString MainWindow::currentSaveFile() const
{
    return QString();
}

void MainWindow::updateText()
{
    QStringList lines;
    for (const QUrl& url : std::as_const(openRequests))
        lines.append((url.isLocalFile() ? url.toLocalFile() : url.toString()).toHtmlEscaped());
    label->setText(lines.isEmpty() ? QString()
                                   : tr("Files to open:") + QStringLiteral("<br>") + lines.join(QStringLiteral("<br>")));
}
