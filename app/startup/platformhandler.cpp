#include "platformhandler.h"

#include "app/images/imageutils.h"
#include "framework/core/setting.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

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

bool PlatformHandler::runDialog(QFileDialog& dialog, QFileDialog::FileMode mode, const QString& title,
                                QFileDialog::AcceptMode acceptMode, const QList<QString>& nameFilters,
                                const QString& defaultName, const QString& initialPath)
{
    QString startPath;
    if (!initialPath.isEmpty() && QFileInfo::exists(initialPath))
        startPath = initialPath;
    else if (lastBrowsePath)
        startPath = lastBrowsePath->get().toString();

    QString startFolder;
    if (startPath.isEmpty())
        startFolder = QDir::currentPath();
    else if (QFileInfo(startPath).isDir())
        startFolder = startPath;
    else
        startFolder = QFileInfo(startPath).path();
    dialog.setDirectory(QFileInfo(startFolder).absoluteFilePath());

    // Every folder entered counts, even when the dialog is then cancelled:
    // the user went there looking for something.
    connect(&dialog, &QFileDialog::directoryEntered, this, &PlatformHandler::saveBrowsePath);

    dialog.setWindowTitle(title);
    if (!defaultName.isEmpty())
        dialog.selectFile(defaultName);
    dialog.setFileMode(mode);
    dialog.setNameFilters(nameFilters);
    dialog.setAcceptMode(acceptMode);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    selectedNameFilter = dialog.selectedNameFilter();
    return true;
}

QList<QString> PlatformHandler::browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                                       QList<QString> nameFilters, QString defaultName, QString initialPath,
                                       BrowseInitialPathMode)
{
    QFileDialog dialog(window);
    dialog.setModal(true);
    if (!runDialog(dialog, mode, title, acceptMode, nameFilters, defaultName, initialPath))
        return {};
    return dialog.selectedFiles();
}

QList<QUrl> PlatformHandler::browseUrls(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                                        QList<QString> nameFilters, QString defaultName, QString initialPath,
                                        BrowseInitialPathMode)
{
    QFileDialog dialog(window);
    dialog.setModal(true);
    if (!runDialog(dialog, mode, title, acceptMode, nameFilters, defaultName, initialPath))
        return {};
    return dialog.selectedUrls();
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
