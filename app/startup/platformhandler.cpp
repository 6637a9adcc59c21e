#include "platformhandler.h"

#include "app/images/imageutils.h"
#include "framework/core/setting.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace {

// A path that is gone (a folder moved away) still tells where to look: the
// nearest folder above it that is there. A relative path is taken only as
// it is: above it lies nothing but the program's working folder.
QString nearestExistingPath(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QFileInfo::exists(path) ? path : QString();
    QString current = QDir::cleanPath(path);
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return QString();
        current = parent;
    }
    return current;
}

} // namespace

PlatformHandler::PlatformHandler(QWidget* window)
    : QObject(window)
    , window(window)
{
}

PlatformHandler::~PlatformHandler() = default;

void PlatformHandler::initialize(LocalServer&)
{
    // A folder names the user's files: personal, never exported or reported.
    lastBrowsePath = Setting::create(QStringLiteral("Last Browse Path"), QVariant(), Setting::Internal,
                                     Setting::Sensitive, QStringLiteral("General Settings"),
                                     Setting::typed(QMetaType::QString));
}

QWidget* PlatformHandler::dialogOwner() const
{
    // The window manager gives the keyboard back to the chooser's owner when
    // it closes: the dialog it was opened from (the relink dialog, the
    // settings window), not the main window behind it.
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    if (active && active->isVisible() && (active->windowType() == Qt::Dialog || active->windowType() == Qt::Window))
        return active;
    return window;
}

std::unique_ptr<QFileDialog> PlatformHandler::runDialog(QFileDialog::FileMode mode, const QString& title,
                                                        QFileDialog::AcceptMode acceptMode,
                                                        const QList<QString>& nameFilters,
                                                        const QString& defaultName, const QString& initialPath)
{
    QString startPath = nearestExistingPath(initialPath);
    if (startPath.isEmpty() && lastBrowsePath)
        startPath = lastBrowsePath->get().toString();

    QString startFolder;
    if (startPath.isEmpty())
        startFolder = QDir::currentPath();
    else if (QFileInfo(startPath).isDir())
        startFolder = startPath;
    else
        startFolder = QFileInfo(startPath).path();

    // Its owner may go while it runs (a relink dialog closed by a cleared
    // scene), and takes the chooser with it.
    QPointer<QFileDialog> dialog = new QFileDialog(dialogOwner());
    dialog->setModal(true);
    dialog->setDirectory(QFileInfo(startFolder).absoluteFilePath());

    // Every folder entered counts, even when the dialog is then cancelled:
    // the user went there looking for something.
    connect(dialog, &QFileDialog::directoryEntered, this, &PlatformHandler::saveBrowsePath);

    dialog->setWindowTitle(title);
    if (!defaultName.isEmpty())
        dialog->selectFile(defaultName);
    dialog->setFileMode(mode);
    dialog->setNameFilters(nameFilters);
    dialog->setAcceptMode(acceptMode);

    const int answer = dialog->exec();
    if (!dialog)
        return nullptr;
    std::unique_ptr<QFileDialog> owned(dialog.data());
    if (answer != QDialog::Accepted)
        return nullptr;
    selectedNameFilter = owned->selectedNameFilter();
    return owned;
}

QList<QString> PlatformHandler::browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                                       QList<QString> nameFilters, QString defaultName, QString initialPath,
                                       BrowseInitialPathMode)
{
    const std::unique_ptr<QFileDialog> dialog =
        runDialog(mode, title, acceptMode, nameFilters, defaultName, initialPath);
    return dialog ? dialog->selectedFiles() : QList<QString>();
}

QList<QUrl> PlatformHandler::browseUrls(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                                        QList<QString> nameFilters, QString defaultName, QString initialPath,
                                        BrowseInitialPathMode)
{
    const std::unique_ptr<QFileDialog> dialog =
        runDialog(mode, title, acceptMode, nameFilters, defaultName, initialPath);
    return dialog ? dialog->selectedUrls() : QList<QUrl>();
}

QString PlatformHandler::lastSelectedNameFilter() const
{
    return selectedNameFilter;
}

void PlatformHandler::saveBrowsePath(QString path)
{
    if (lastBrowsePath)
        lastBrowsePath->set(path);
}

void PlatformHandler::browseScene()
{
    const QList<QString> paths =
        browse(QFileDialog::ExistingFile, tr("Open scene"), QFileDialog::AcceptOpen,
               {tr("Mirabo scene") + QStringLiteral(" (*.mrb)")});
    if (!paths.isEmpty())
        emit loadRequested(paths.first());
}

QList<QString> PlatformHandler::openImagesFilters()
{
    // The suffixes the image loader reads, as the names files are given.
    QStringList images;
    for (const QStringList* formats : {&qtImageFormats(), &magickHintFormats()}) {
        for (const QString& format : *formats) {
            const QString pattern = QStringLiteral("*.") + format.toLower();
            if (!images.contains(pattern))
                images.append(pattern);
        }
    }
    const QString scene = QStringLiteral("*.mrb");
    return {tr("Images and scenes") + QStringLiteral(" (") + images.join(QLatin1Char(' ')) + QLatin1Char(' ') + scene
                + QLatin1Char(')'),
            tr("Images") + QStringLiteral(" (") + images.join(QLatin1Char(' ')) + QLatin1Char(')'),
            tr("Mirabo scene") + QStringLiteral(" (") + scene + QLatin1Char(')'),
            tr("All files") + QStringLiteral(" (*)")};
}

QList<QUrl> PlatformHandler::browseImages()
{
    return browseUrls(QFileDialog::ExistingFiles, tr("Open images"), QFileDialog::AcceptOpen, openImagesFilters());
}

QList<QUrl> PlatformHandler::browsePhotosUrls()
{
    return {};
}

QList<QImage> PlatformHandler::browsePhotosImages()
{
    return {};
}

QList<QImage> PlatformHandler::browseCamera()
{
    return {};
}

bool PlatformHandler::loadStarted(QString)
{
    return true;
}

void PlatformHandler::loadFinished(QString, bool)
{
}

bool PlatformHandler::saveStarted(QString)
{
    return true;
}

void PlatformHandler::saveFinished(QString, bool)
{
}

const QMimeData* PlatformHandler::getClipboardMimeData()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}
