#include "mainwindow.h"

#include "app/startup/application.h"
#include "app/startup/toasthandler.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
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

// Offers the overlays the whole content area until the window's own layout
// handler, which keeps clear of its bars, takes over.
class ContentAreaLayoutProvider : public OverlayLayoutProvider
{
public:
    explicit ContentAreaLayoutProvider(QWidget* area)
        : OverlayLayoutProvider(area)
        , area(area)
    {
        area->installEventFilter(this);
    }
    QRect availableOverlayRect() const override { return area->rect(); }
    QRect availableBottomBarRect(int) const override { return area->rect(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == area && event->type() == QEvent::Resize)
            emit availableRectChanged();
        return false;
    }

private:
    QWidget* area;
};
} // namespace

MainWindow::MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& logging)
    : server(server)
    , pool(pool)
    , logging(logging)
{
    setAttribute(Qt::WA_DeleteOnClose);

    openFilesIn = Setting::create(QStringLiteral("OpenFilesIn"), QVariant::fromValue(Application::OpenInMode::NewWindow),
                                  Setting::UserOption, Setting::NotSensitive, QStringLiteral("General Settings"));
    resize(800, 600);

    // Titled with the program's name, which is not translated.
    frame = new BaseFrame(this);
    frame->setupUi(this, TrString(QString(), QStringLiteral("Mirabo")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    label = new QLabel(frame->contentWidget);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    frame->contentLayout->addWidget(label);
    updateText();

    if (!ToolTipHandler::instance) {
        toolTipHandler = new ToolTipHandler(this);
        ToolTipHandler::instance = toolTipHandler;
    }
    auto* layoutProvider = new ContentAreaLayoutProvider(frame->contentWidget);
    toastHandler = new ToastHandler(frame->contentWidget, layoutProvider);
    // The skin's colours are not applied yet; until then toasts get a plain
    // panel of their own so that their text does not float over the window.
    frame->contentWidget->setStyleSheet(
        QStringLiteral("Notification > QFrame { background: palette(base); border-radius: 8px; border: none; }"));
    if (ActionHandler* actions = ActionHandler::instance) {
        connect(actions, &ActionHandler::globalHandlerErrorEncountered, this, [this](const Error& error) {
            ToastHandler::ToastOptions options;
            options.id = QStringLiteral("globalKeyHandler");
            options.action = [this] {
                const Error retry = ActionHandler::instance ? ActionHandler::instance->reloadGlobalKeyHandler() : Error();
                if (!retry.isError())
                    return true;
                // Still failing: the open toast shows the latest reason.
                ToastHandler::ToastOptions again;
                again.id = QStringLiteral("globalKeyHandler");
                toastHandler->queueToast(retry, again);
                return false;
            };
            toastHandler->queueToast(error, options);
        });
    }

    // Created with the window so that the autosave names are registered
    // while it runs; destroyed with it, which discards the autosave file.
    sceneSerializer = new SceneSerializerSqlite(server, this);
    connect(sceneSerializer, &SceneSerializerSqlite::syncFailed, this, [](const Error& error) {
        // Logged until there is a message with a retry to show it in.
        qWarning().noquote() << "Failed to write the scene to its autosave file:" << error.errorString();
    });

    // The canvas fills the content area; the scene belongs to the view.
    commandHandler = new CommandHandler(this);
    auto* scene = new GraphicsScene(nullptr, *commandHandler);
    slideshowControls = new SlideshowControls(frame->contentWidget, layoutProvider);
    platformHandler = new PlatformHandler(this);
    auto* viewContainer = new QWidget(frame->contentWidget);
    viewContainer->setObjectName(QStringLiteral("viewContainer"));
    auto* viewLayout = new QVBoxLayout(viewContainer);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    // No maximized state yet: the window frame with its modes brings it.
    view = new GraphicsView(scene, viewContainer, *commandHandler, *sceneSerializer, nullptr, slideshowControls,
                            *toastHandler, layoutProvider, *ToolTipHandler::instance, *platformHandler);
    view->setFrameShape(QFrame::NoFrame);
    view->setAlignmentPadding(10);
    viewLayout->addWidget(view);
    frame->contentLayout->insertWidget(0, viewContainer, 1);
    connect(view, &GraphicsView::requestUndo, commandHandler, &CommandHandler::undo);
    connect(view, &GraphicsView::requestRedo, commandHandler, &CommandHandler::redo);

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

MainWindow::~MainWindow()
{
    if (ToolTipHandler::instance == toolTipHandler)
        ToolTipHandler::instance = nullptr;
}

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
