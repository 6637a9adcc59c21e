#pragma once


#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class LocalServer;
class QImage;
class QMimeData;
class QWidget;
class Setting;


// The operations whose form depends on the platform: file dialogs that
// remember the last folder and name filter, photo and camera pickers, hooks
// around loading and saving scenes, and the clipboard. This is the desktop
// form: the pickers find nothing and the hooks let everything go on.
class PlatformHandler : public QObject
{
    Q_OBJECT

public:
    // Where a dialog starts. Only one way exists: the given path when it
    // exists, otherwise the remembered folder.
    enum BrowseInitialPathMode {
        GivenOrRememberedPath = 0,
    };
    Q_ENUM(BrowseInitialPathMode)

    // The window is both the parent of the dialogs and of the handler.
    explicit PlatformHandler(QWidget* window);
    ~PlatformHandler() override;

    // Declares the remembered folder; call before the first dialog.
    void initialize(LocalServer& localServer);

    // Runs a modal file dialog; empty when it was cancelled. Virtual so
    // that a test can stand in for the user.
    virtual QList<QString> browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                          QList<QString> nameFilters, QString defaultName = QString(),
                          QString initialPath = QString(),
                          BrowseInitialPathMode pathMode = GivenOrRememberedPath);
    QList<QUrl> browseUrls(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                           QList<QString> nameFilters, QString defaultName = QString(),
                           QString initialPath = QString(),
                           BrowseInitialPathMode pathMode = GivenOrRememberedPath);

    // The name filter of the last accepted dialog; empty before the first.
    QString lastSelectedNameFilter() const;
    void saveBrowsePath(QString path);

    // Emits loadRequested with the chosen scene file.
    void browseScene();
    // Offers the pictures and scene files the loaders read, each kind alone
    // too, and all files.
    QList<QUrl> browseImages();
    static QList<QString> openImagesFilters();

    // Photo library and camera pickers do not exist on the desktop.
    QList<QUrl> browsePhotosUrls();
    QList<QImage> browsePhotosImages();
    QList<QImage> browseCamera();

    // Hooks around scene loading and saving; false would stop the operation.
    bool loadStarted(QString path);
    void loadFinished(QString path, bool success);
    bool saveStarted(QString path);
    void saveFinished(QString path, bool success);

    // The system clipboard's data, owned by Qt.
    const QMimeData* getClipboardMimeData();

signals:
    void runningOutOfMemory();
    void loadRequested(QString filename);
    void newSaveRequested(QString fileName);
    // Data the platform dropped on the program outside the canvas.
    void dropRequested(const QMimeData* data);

private:
    // Runs a chooser owned by the window the user is in; on acceptance
    // stores the chosen name filter and hands the chooser back for its
    // answer, else null.
    std::unique_ptr<QFileDialog> runDialog(QFileDialog::FileMode mode, const QString& title,
                                           QFileDialog::AcceptMode acceptMode, const QList<QString>& nameFilters,
                                           const QString& defaultName, const QString& initialPath);
    QWidget* dialogOwner() const;

    QWidget* window;
    std::unique_ptr<Setting> lastBrowsePath;
    QString selectedNameFilter;
};
