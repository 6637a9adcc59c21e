#pragma once

#include "app/images/magickmemorypool.h"
#include "app/loaders/baseloader.h"
#include "app/loaders/importbudget.h"
#include "app/loaders/loadsource.h"
#include "app/scene/graphicsimageitem.h"
#include "framework/core/error.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

class GraphicsItem;
class GraphicsTextItem;
class LoadJob;
class QNetworkAccessManager;
class QNetworkReply;
class QThreadPool;
class SceneSerializer;
class ToastHandler;
struct ImageData;
struct NetworkJobData;

// Turns what the user drops, pastes, opens or names into stored scene items:
// image files, folders, scene files (handed on through mrbFileFound), web
// addresses of images or pages, HTML fragments, clipboard images, encoded
// image data and text holding addresses. Lives on the loader thread; every
// item of one run is placed at the run's position, and the window spreads
// them out once the run ends.
class ImageLoader : public BaseLoader
{
    Q_OBJECT

public:
    // A download announcing or reaching more than this is aborted, so that
    // a server cannot make the loader buffer an endless body.
    static constexpr qint64 MaxDownloadSize = qint64(1) << 30;
    // What a download's reply may hold before the loader takes it over and
    // checks the bound again.
    static constexpr qint64 ReadBufferSize = 256 * 1024;
    // A transfer that receives nothing for this long is aborted.
    static constexpr int TransferTimeout = 5000;

    // Files of one run are read, checked and decoded on `pool`, several at
    // once; without a pool, one after another on the loader thread.
    ImageLoader(SceneSerializer& store, ToastHandler& toastHandler, QThreadPool* pool = nullptr);
    ~ImageLoader() override;

    // The whole import of one source, fallbacks included. Loader thread.
    void load(LoadSource source, LoadJob* job = nullptr);
    // Local files named on the command line, at (x, y).
    void load(QList<QString> paths, float x, float y, LoadJob* job = nullptr);

    Error addItemFromPath(QString path, QPointF pos, LoadJob* job);
    Error addItemFromData(QByteArray data, QString format, QPointF pos, QString source, QString origin,
                          LoadJob* job);
    Error addItemFromImageData(ImageData& data, QPointF pos, LoadJob* job);
    // Imports local files in their order; true when at least one item was
    // made. `canceled` tells that the job was cancelled part-way.
    bool addItemsFromPaths(const QList<QString>& paths, QPointF pos, LoadJob* job, bool& canceled);
    // Stores a new item and hands it to the window; deletes it on failure.
    // While the run holds its image rows, both wait for their commit.
    Error storeItem(GraphicsItem* item, LoadJob* job);

    // Makes one note of the text; false when the job was cancelled before
    // (the job is then finished already) or the note could not be stored.
    bool addNoteFromText(const QString& text, bool html, QPointF pos, LoadJob* job, bool& finished);

    // Loads the inline SVGs and the images an HTML text shows; true when at
    // least one item was made.
    bool fetchHtml(QString html, QString baseUrl, QPointF pos, LoadJob* job);

    // Callable from any thread.
    QSize getAutoDownscaleSize() const { return autoDownscaleSize.load(); }
    void setAutoDownscaleSize(QSize size) { autoDownscaleSize.store(size); }
    void setEmbedImages(bool embed) { embedImages.store(embed); }
    bool getEmbedImages() const { return embedImages.load(); }
    void setDefaultImageRenderFlags(GraphicsImageItem::RenderFlags flags)
    {
        defaultImageRenderFlags.store(int(flags));
    }
    GraphicsImageItem::RenderFlags getDefaultImageRenderFlags() const
    {
        return GraphicsImageItem::RenderFlags(defaultImageRenderFlags.load());
    }
    // Lowers the download bound; for checks that cannot stream a gigabyte.
    void setMaxDownloadSize(qint64 bytes) { maxDownloadSize.store(bytes); }
    // Imports of local files share this budget from then on, in place of
    // one by ImportBudget's rule for each run; for checks that watch it.
    // Set before a run starts.
    void setImportBudget(ImportBudget budget) { fixedBudget = std::move(budget); }

signals:
    // A scene file was among the local files; the rest of the source is
    // dropped.
    void mrbFileFound(QString path);
    // A fetch has no more addresses to download, or its job was cancelled.
    void doneFetching();
    // Before a text becomes a note; a listener may cancel the job, and then
    // no note is made. Connected blocking: the answer is in before the
    // emission returns.
    void validatePasteText(QString text, LoadJob* loadJob);
    // A new note for a pasted or dropped text, made on the loader thread; the
    // listener fills it (html: the text is markup) before the emission
    // returns, and it is stored afterwards.
    void textItemSetupRequested(GraphicsTextItem* item, const QString& text, bool html);

private:
    enum class FolderFlag { Undecided, FoldersOnly, Mixed };
    struct PreparedFile;
    struct RunBudget;
    struct HeldRows;

    // Reads, checks and decodes one file; any thread.
    static PreparedFile prepareFile(const QString& path, QSize downscaleSize, bool embed, bool inBands = false);
    // Decodes whole a file that prepareFile sent through in bands and whose
    // check needed the picture after all.
    static void decodeWhole(PreparedFile& prepared);
    // Asks the load check of a file whose decode comes first, where that
    // decode failed; the check's error is the file's then.
    static void checkAfterDecode(PreparedFile& prepared);
    // prepareFile on the pool; its result comes through the future.
    // The block set aside, if any, serves the file's picture.
    std::future<PreparedFile> startPreparing(const QString& path, QSize downscaleSize, bool embed, bool inBands,
                                             ImportBudget::Reservation reservation,
                                             MagickMemoryPool::SetAside block);
    // The budget of a run of these files and the bytes each holds, probed
    // from the headers as far as the rule needs, or until the job is
    // cancelled.
    RunBudget budgetFor(const QList<QString>& paths, QSize downscaleSize, const LoadJob* job) const;
    // Sets the downscale bound and the source type as this loader's
    // settings ask.
    static void prepareImageData(ImageData& data, QSize downscaleSize, bool embed);
    Error addPreparedFile(PreparedFile& prepared, QPointF pos, LoadJob* job);
    Error addImageItem(const ImageData& data, Result<ResourceHandle> handle, QPointF pos, LoadJob* job);
    // Commits the image rows the run holds, then stores and hands over the
    // items made of them; an item whose picture's row the store lost, or
    // that a receiver's cancel came before, is dropped instead. True when
    // any item was handed over.
    bool commitHeldRows(LoadJob* job);

    void startFetchingNextHtmlSource(NetworkJobData* data);
    void finishDownload(NetworkJobData* data, QNetworkReply* reply);
    // Counts a finished address and starts the next one, or ends the fetch.
    void finishUnit(NetworkJobData* data);
    // Downloads the pending addresses of `data` one after another and
    // returns when the last is done or the job was cancelled.
    void runFetch(NetworkJobData& data);

    SceneSerializer& store;
    ToastHandler& toastHandler;
    QThreadPool* pool;
    QNetworkAccessManager* manager = nullptr;
    // While an import holds its image rows for one commit of the autosave
    // file: the items made of them, which wait for that commit.
    std::unique_ptr<HeldRows> heldRows;
    std::atomic<QSize> autoDownscaleSize{QSize(-1, -1)};
    std::atomic<bool> embedImages{true};
    std::atomic<int> defaultImageRenderFlags{int(GraphicsImageItem::Bilinear)};
    std::atomic<qint64> maxDownloadSize{MaxDownloadSize};
    std::optional<ImportBudget> fixedBudget;
};
