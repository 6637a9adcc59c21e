#include "app/loaders/imageloader.h"

#include "app/images/cacheutils.h"
#include "app/images/decodedsize.h"
#include "app/images/hashutils.h"
#include "app/images/imagedata.h"
#include "app/images/imageutils.h"
#include "app/images/magickmemorypool.h"
#include "app/images/pngdecoder.h"
#include "app/images/turbojpegdecoder.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/networkjobdata.h"
#include "app/loaders/urlutils.h"
#include "app/scene/graphicstextitem.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializer.h"
#include "framework/core/fileutils.h"

#include <QDebug>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <chrono>
#include <climits>
#include <deque>
#include <future>
#include <memory>
#include <optional>

namespace {

const Error::Code imgloaderr = Error::_registerErrorMessage(
    "imgloaderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed opening image.")));
const Error::Code imgsloaderr = Error::_registerErrorMessage(
    "imgsloaderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed opening images.")));
const Error::Code imgfolderloaderr = Error::_registerErrorMessage(
    "imgfolderloaderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("No images found in folder.")));
// Carries the network layer's own text, shown unchanged, and the address.
const Error::Code networkfetcherr =
    Error::_registerErrorMessage("networkfetcherr", TrString(QString(), QStringLiteral("%0")));

// The text after the last dot, or the whole text when there is none.
QString lastDotSuffix(const QString& text)
{
    return text.mid(text.lastIndexOf(QLatin1Char('.')) + 1);
}

// Scene files are recognised by their exact suffix: "MRB" is an image name.
bool isSceneFile(const QString& path)
{
    const QString suffix = lastDotSuffix(path);
    return suffix == QLatin1String("mrb") || suffix == QLatin1String("mirab");
}

// Only web addresses and inline data are fetched: an address found in a page
// must never make the program read a local file or a resource of its own.
bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("data");
}

// A line of pasted text counts as an address only when it says so itself:
// a bare host name or a scheme in capitals is prose more often than a link.
bool isUrlLine(const QString& line, QUrl& url)
{
    url = QUrl::fromUserInput(line);
    if (!url.isValid())
        return false;
    if (!line.contains(QLatin1Char('.')) && !line.contains(QLatin1Char('/')))
        return false;
    return !url.scheme().startsWith(QLatin1String("http")) || line.startsWith(QLatin1String("http"));
}

// Appends the files below `folder` to `paths` until `paths` holds `limit`.
// Without FollowSymlinks a link to a folder is not entered, so a link to the
// folder itself or to a parent cannot make the walk endless or list files
// twice.
void appendFolderFiles(const QString& folder, QList<QString>& paths, qsizetype limit = -1)
{
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && (limit < 0 || paths.size() < limit))
        paths.append(it.next());
}

// What a file holds from its decode until its picture is stored: its bytes
// and the decoded picture (`picture`, -1 where the header tells no size), or,
// where the header tells no size, four times the bytes (a picture about as
// large as it would be uncompressed).
qint64 heldBytes(const QString& path, QSize downscaleSize, qint64& picture)
{
    const qint64 fileBytes = QFileInfo(path).size();
    picture = decodedBytesFromHeader(path, downscaleSize);
    return fileBytes + (picture >= 0 ? picture : 4 * fileBytes);
}

// What a file holds while its picture is decoded band by band and let go:
// its bytes, and for a JPEG its band and a progressive stream's
// coefficients, for a PNG its band of inflated rows; a GIF's codes are only
// walked through. -1 for a file that is decoded whole, as far as its header
// tells.
qint64 heldBytesInBands(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.peek(33);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return file.size();
    if (head.startsWith("\x89PNG")) {
        const qint64 band = PngDecoder::bytesInCheck(head);
        return band < 0 ? -1 : file.size() + band;
    }
    // The frame header comes after the profiles, which take at most a few
    // segments of 64 KB.
    const std::optional<TurboJpegDecoder::Header> header = TurboJpegDecoder::readHeader(file.read(qint64(1) << 20));
    if (!header)
        return -1;
    return file.size() + TurboJpegDecoder::bytesInBands(*header);
}

// The files whose headers decide a run's budget; a longer run is taken to go
// on as its first files do.
constexpr qsizetype ProbedFiles = 256;

// The bytes of the full pictures the image cache still holds after their
// store (the newest one at least, for a canvas that shows it close up).
qint64 freshPictureBytes()
{
    return ImageCache::instance ? ImageCache::instance->freshPictureBytes() : 0;
}

qint64 freePoolBytes()
{
    return qint64(MagickMemoryPool::instance().statistics().freeBytes);
}

// While a run imports, the blocks of the memory pool that its pictures let
// go are kept for the pictures that come next, so that a decode writes into
// pages that are there already instead of having the kernel clear fresh ones
// (about a tenth of a photo import's time). They count as held by the run's
// budget, as the fresh pictures do, and go as soon as a file needs their
// room: the run's peak stays within its budget. Between reservations the
// pool keeps no more free than the budget's room beside the shares in work
// (a fresh picture let go becomes a free block, which takes no more memory).
// When the run ends the free blocks go, as they did when the pool kept none.
class RunPoolBlocks
{
public:
    explicit RunPoolBlocks(const ImportBudget& budget)
        : pool(MagickMemoryPool::instance()), previous(pool.freeBound())
    {
        boundBy(budget);
    }
    ~RunPoolBlocks()
    {
        pool.setFreeBound(0);
        pool.setFreeBound(previous);
    }
    RunPoolBlocks(const RunPoolBlocks&) = delete;
    RunPoolBlocks& operator=(const RunPoolBlocks&) = delete;

    void boundBy(const ImportBudget& budget)
    {
        pool.setFreeBound(std::size_t(std::max<qint64>(0, budget.limit() - budget.reserved())));
    }
    void keepNone() { pool.setFreeBound(0); }

private:
    MagickMemoryPool& pool;
    const std::size_t previous;
};

// Takes `share` of the budget beside the fresh pictures and the pool's free
// blocks. Free blocks beyond the budget's room (blocks that pictures outside
// the budget let go, such as a canvas's levels) go first. The others are
// given back only where that lets the file in: while the run's own work
// fills the budget they stay, for the pictures that come when that work is
// stored. A file that fits beside nothing takes their room whatever they
// are.
ImportBudget::Reservation reserveBesideFreeBlocks(ImportBudget& budget, qint64 share)
{
    MagickMemoryPool& pool = MagickMemoryPool::instance();
    const qint64 fresh = freshPictureBytes();
    pool.trimFree(std::size_t(std::max<qint64>(0, budget.limit() - budget.reserved() - fresh)));
    const qint64 free = freePoolBytes();
    budget.setHeldOutside(fresh + free);
    ImportBudget::Reservation reservation = budget.tryReserve(share);
    if (reservation.isHeld() || free == 0)
        return reservation;
    const qint64 room = budget.limit() - budget.reserved() - fresh - share;
    if (room < 0 && budget.holders() > 0)
        return reservation;
    pool.trimFree(std::size_t(std::max<qint64>(0, room)));
    budget.setHeldOutside(fresh + freePoolBytes());
    return budget.tryReserve(share);
}

// Memory that earlier files let go and the allocator keeps for reuse is as
// resident as a picture in work: it may stay as far as the budget has room
// beside what it holds now, and the rest goes back to the system before the
// next file adds its own. An eighth of the budget always stays: a trim that
// gives back less than that saves little, and every page it gives back is
// faulted in again when the allocator reuses it, which photos from a camera
// (a large budget, always full) would pay for file after file.
void returnFreedMemory(const ImportBudget& budget)
{
    const qint64 room = budget.limit() - budget.reserved() - budget.heldOutside();
    MagickMemoryPool::trimAllocator(std::size_t(std::max(room, budget.limit() / 8)));
}

// Bounds of the photos whose image rows share one commit of the autosave
// file. A commit syncs the journal, the file and its folder; rows beyond the
// connection's spill bound (about 10 MB) go to the file ahead of their
// commit, at one journal sync each time, which costs less. Measured on 30
// photos of 12 MP: with a bound of 8 MB their rows took the storing thread
// about 58 syncs, with 64 MB about 48 and a third less time in them. The
// time bound keeps the rows of a long run from waiting long to be on disk.
constexpr qint64 HeldRowBytes = 64 * 1024 * 1024;
constexpr int HeldRowMs = 500;

} // namespace

// The rows an import holds for one commit, and the items made of them.
struct ImageLoader::HeldRows
{
    QList<std::pair<GraphicsItem*, LoadJob*>> items;
    qint64 bytes = 0;
    QElapsedTimer age;

    // Until a run has handed over an item, a row is committed alone, at
    // once: that item is the first sign on the canvas that the import is
    // under way.
    bool first = false;

    bool due() const { return first || bytes >= HeldRowBytes || age.hasExpired(HeldRowMs); }
};

// One file read, checked and (unless the movie cache takes it) decoded,
// or the error that stopped it.
struct ImageLoader::PreparedFile
{
    ImageData data;
    std::optional<ImageCache::DecodedImage> decoded;
    Error error;
    // The file's share of the run's budget, given back when this is stored
    // or dropped.
    ImportBudget::Reservation reservation;
    // Sent through in bands, but its check needs the picture after all: its
    // share holds only its bytes, so the thread that stores it decodes it
    // whole (decodeWhole), one such picture at a time.
    bool decodeWhole = false;
    // Its decode answers the load check, which is asked only where the
    // decode fails.
    bool decodeFirst = false;
    QString path;
};

// A run's budget and what each of its files holds (-1: not probed yet).
struct ImageLoader::RunBudget
{
    ImportBudget budget{ImportBudget::MaxBytes};
    QList<qint64> bytes;
    // A file's decoded picture, as its header tells (-1: not told).
    QList<qint64> pictureBytes;
    // What a file holds decoded band by band (-1: it is decoded whole, -2:
    // not looked at yet).
    QList<qint64> bandBytes;
    QSize downscaleSize;
    bool embed = true;

    qint64 bytesAt(const QList<QString>& paths, qsizetype index)
    {
        if (bytes.at(index) < 0)
            bytes[index] = heldBytes(paths.at(index), downscaleSize, pictureBytes[index]);
        return bytes.at(index);
    }

    // What a file holds while in work. A picture that would not fit in the
    // whole budget even alone goes through in bands, where it can, so that
    // it is never held whole: where the image cache keeps no level 0 that
    // it is not given, and its bytes are stored in the row (a linked file's
    // level 0 is kept, in case the file goes). Only a picture that is large
    // in itself, beyond the smallest budget of a run: it is decoded once
    // more when it is shown at full size, which a smaller one is not worth.
    qint64 heldAt(const QList<QString>& paths, qsizetype index, bool& inBands)
    {
        const qint64 whole = bytesAt(paths, index);
        inBands = false;
        if (whole <= std::max(budget.limit(), ImportBudget::MinBytes) || !ImageCache::instance
            || ImageCache::instance->keepsEveryLevelZero() || !(embed || fileInTemp(paths.at(index))))
            return whole;
        if (bandBytes.at(index) == -2)
            bandBytes[index] = heldBytesInBands(paths.at(index));
        if (bandBytes.at(index) < 0)
            return whole;
        inBands = true;
        return bandBytes.at(index);
    }
};

std::future<ImageLoader::PreparedFile> ImageLoader::startPreparing(const QString& path, QSize downscaleSize,
                                                                   bool embed, bool inBands,
                                                                   ImportBudget::Reservation reservation,
                                                                   MagickMemoryPool::SetAside block)
{
    auto promise = std::make_shared<std::promise<PreparedFile>>();
    std::future<PreparedFile> future = promise->get_future();
    // Shared, as the pool copies its tasks; taken by the one run.
    auto held = std::make_shared<ImportBudget::Reservation>(std::move(reservation));
    auto aside = std::make_shared<MagickMemoryPool::SetAside>(std::move(block));
    pool->start([promise, path, downscaleSize, embed, inBands, held, aside] {
        PreparedFile prepared;
        {
            // The block set aside with the file's share serves its picture.
            const MagickMemoryPool::Offer offer(*aside);
            prepared = prepareFile(path, downscaleSize, embed, inBands);
        }
        aside->reset();
        prepared.reservation = std::move(*held);
        promise->set_value(std::move(prepared));
    });
    return future;
}

ImageLoader::RunBudget ImageLoader::budgetFor(const QList<QString>& paths, QSize downscaleSize,
                                              const LoadJob* job) const
{
    RunBudget run;
    run.downscaleSize = downscaleSize;
    run.embed = embedImages.load();
    run.bytes = QList<qint64>(paths.size(), -1);
    run.pictureBytes = QList<qint64>(paths.size(), -1);
    run.bandBytes = QList<qint64>(paths.size(), -2);
    const qsizetype probed = std::min(paths.size(), ProbedFiles);
    qint64 total = 0;
    qsizetype done = 0;
    for (; done < probed && !job->isCanceled(); ++done)
        total += run.bytesAt(paths, done);
    if (done > 0) {
        // Each file's size is bounded (UnboundedDecodedBytes), their
        // extrapolation to a long run is not.
        const double extrapolated = double(total) * double(paths.size()) / double(done);
        total = extrapolated >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                            : qint64(extrapolated);
    }
    run.budget = fixedBudget ? *fixedBudget : ImportBudget(ImportBudget::limitFor(total));
    return run;
}

ImageLoader::ImageLoader(SceneSerializer& store, ToastHandler& toastHandler, QThreadPool* pool)
    : store(store), toastHandler(toastHandler), pool(pool), manager(new QNetworkAccessManager(this))
{
    qRegisterMetaType<LoadSource>("LoadSource");
    manager->clearAccessCache();
    manager->setTransferTimeout(TransferTimeout);
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::load(QList<QString> paths, float x, float y, LoadJob* job)
{
    LoadSource source;
    for (const QString& path : paths)
        source.urls.append(QUrl::fromLocalFile(path));
    source.position = QPointF(x, y);
    load(source, job);
}

void ImageLoader::load(LoadSource source, LoadJob* job)
{
    // The window has the job before any file is touched: a walk through a
    // large folder and the probes of its headers take long on a busy or
    // slow disk, and meanwhile the window could show neither progress nor a
    // way to cancel.
    job = start(TrString(QStringLiteral("ImageLoader"), QStringLiteral("Opening images")), job);

    QList<QUrl> localUrls;
    QList<QUrl> remoteUrls;
    for (QUrl url : std::as_const(source.urls)) {
        if (!url.isLocalFile())
            url = QUrl::fromUserInput(url.toString(QUrl::DecodeReserved));
        (url.isLocalFile() ? localUrls : remoteUrls).append(url);
    }

    QList<LoadSource::SourceTypes> queue;
    if (!localUrls.isEmpty()) {
        // A browser drags a picture as a temporary file together with the
        // page's HTML; the HTML names the real image and comes first then.
        if (!source.html.isEmpty() && fileInTemp(localUrls.first().toLocalFile())) {
            queue.append(LoadSource::Html);
            queue.append(LoadSource::LocalFiles);
        } else {
            queue.append(LoadSource::LocalFiles);
            if (!source.html.isEmpty())
                queue.append(LoadSource::Html);
        }
    } else if (!source.html.isEmpty()) {
        queue.append(LoadSource::Html);
    }
    if (!source.images.isEmpty())
        queue.append(LoadSource::Images);
    if (!source.data.isEmpty())
        queue.append(LoadSource::Data);
    if (!remoteUrls.isEmpty())
        queue.append(LoadSource::RemoteUrls);
    if (!source.text.isEmpty()
        && (source.urls.isEmpty() || source.urls.first() != QUrl(source.text, QUrl::TolerantMode)))
        queue.append(LoadSource::Text);

    FolderFlag folderFlag = FolderFlag::Undecided;
    bool loaded = false;
    bool fetched = false;
    // Each kind is the fallback of the ones before it: the first that makes
    // an item ends the run.
    while (!queue.isEmpty() && !loaded) {
        if (job->isCanceled())
            break;
        const LoadSource::SourceTypes kind = queue.takeFirst();
        switch (kind) {
        case LoadSource::LocalFiles: {
            QList<QString> paths;
            for (const QUrl& url : std::as_const(localUrls)) {
                const QString path = url.toLocalFile();
                if (isSceneFile(path)) {
                    emit mrbFileFound(path);
                    emitFinished(job);
                    return;
                }
                if (QFileInfo(path).isDir()) {
                    if (folderFlag != FolderFlag::Mixed)
                        folderFlag = FolderFlag::FoldersOnly;
                    appendFolderFiles(path, paths);
                } else {
                    folderFlag = FolderFlag::Mixed;
                    paths.append(path);
                }
            }
            if (paths.isEmpty())
                break;
            emitProgressRange(0, int(paths.size()), job);

            if (paths.size() == 1 && !source.html.isEmpty()) {
                const QString imageUrl = getImageUrlsFromHtml(source.html, QString()).value(0);
                const qsizetype htmlIndex = queue.indexOf(LoadSource::Html);
                if (htmlIndex >= 0 && lastDotSuffix(imageUrl) != lastDotSuffix(paths.first())) {
                    // The dragged file is a stand-in of another format (a
                    // browser's conversion): try the page's image first.
                    queue.insert(htmlIndex + 1, LoadSource::LocalFiles);
                    break;
                }
            }

            bool canceled = false;
            loaded = addItemsFromPaths(paths, source.position, job, canceled);
            if (canceled) {
                emitFinished(job);
                return;
            }
            break;
        }
        case LoadSource::Html: {
            const QString base = QUrl(source.text, QUrl::TolerantMode).isValid() ? source.text : QString();
            loaded = fetchHtml(source.html, base, source.position, job);
            break;
        }
        case LoadSource::Images: {
            QString imageSource;
            if (!source.html.isEmpty())
                imageSource = getImageUrlsFromHtml(source.html, QString()).value(0);
            emitProgressRange(0, int(100 * source.images.size()), job);
            for (int j = 0; j < source.images.size(); ++j) {
                int lastReported = 0;
                auto progress = [&](int done, int total) {
                    if (job->isCanceled())
                        return false;
                    if (total > 0) {
                        const int value = int(double(done) / total * 100.0 + 100 * j);
                        if (value > lastReported) {
                            lastReported = value;
                            emitProgress(value, job);
                        }
                    }
                    return true;
                };
                Result<QByteArray> encoded = writeImage(source.images.at(j), QStringLiteral("PNG"), progress, 78);
                if (encoded.isError()) {
                    job->errors.append(encoded.error());
                    continue;
                }
                const Error error = addItemFromData(encoded.value(), QStringLiteral("PNG"), source.position,
                                                    imageSource, imageSource, job);
                if (error.isError())
                    job->errors.append(error);
                else
                    loaded = true;
            }
            break;
        }
        case LoadSource::Data:
            for (const QByteArray& bytes : std::as_const(source.data)) {
                const Error error = addItemFromData(bytes, QString(), source.position, QString(), QString(), job);
                if (error.isError())
                    job->errors.append(error);
                else
                    loaded = true;
            }
            break;
        case LoadSource::RemoteUrls:
            fetched = true;
            for (const QUrl& url : std::as_const(remoteUrls)) {
                // Nothing new is requested for a cancelled run.
                if (job->isCanceled())
                    break;
                const QString address = url.toString();
                NetworkJobData data(job, manager);
                data.referrer = address;
                data.pendingUrls = {address};
                data.position = source.position;
                runFetch(data);
                // A page rather than an image: load the images it shows. An
                // address that fails after an earlier one loaded keeps the
                // run loaded, so that no failure summary follows items.
                if (!data.imageLoaded && !data.html.isEmpty() && !job->isCanceled())
                    loaded = fetchHtml(data.html, address, source.position, job) || loaded;
                else if (data.imageLoaded)
                    loaded = true;
            }
            break;
        case LoadSource::Text: {
            if (!source.html.isEmpty()) {
                bool finished = false;
                loaded = addNoteFromText(source.html, true, source.position, job, finished);
                if (finished)
                    return;
                break;
            }
            bool anyUrl = false;
            const QList<QString> lines = source.text.split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                QUrl url;
                if (isUrlLine(line, url)) {
                    QList<QUrl>& list = url.isLocalFile() ? localUrls : remoteUrls;
                    if (list.isEmpty())
                        queue.append(url.isLocalFile() ? LoadSource::LocalFiles : LoadSource::RemoteUrls);
                    list.append(url);
                    anyUrl = true;
                } else if (!anyUrl) {
                    break;
                }
            }
            if (!anyUrl) {
                bool finished = false;
                loaded = addNoteFromText(source.text, false, source.position, job, finished);
                if (finished)
                    return;
            }
            break;
        }
        }
    }

    if (!loaded && fetched && !job->isCanceled() && !source.text.trimmed().isEmpty()) {
        // The addresses led to no picture: out of reach, or pages without
        // any. What was pasted or dropped stays, as a note that links them,
        // rather than a message about images the user never had.
        for (const Error& error : std::as_const(job->errors))
            qWarning().noquote() << "Keeping the address as a note:" << error.errorString();
        bool finished = false;
        loaded = addNoteFromText(source.text.trimmed(), false, source.position, job, finished);
        if (finished)
            return;
    }
    if (!loaded && !job->errors.isEmpty() && !job->isCanceled()) {
        Error::Code code = imgloaderr;
        if (folderFlag == FolderFlag::FoldersOnly)
            code = imgfolderloaderr;
        else if (job->errors.size() > 1)
            code = imgsloaderr;
        toastHandler.queueToast(Error(code, job->errors), ToastHandler::ToastOptions());
    }
    emitFinished(job);
}

bool ImageLoader::addItemsFromPaths(const QList<QString>& paths, QPointF pos, LoadJob* job, bool& canceled)
{
    canceled = false;
    bool loaded = false;
    int counter = 0;
    // Each file's item in the order of the list, whatever order the decodes
    // end in.
    auto add = [&](PreparedFile& prepared) {
        const Error error = addPreparedFile(prepared, pos, job);
        if (error.isError())
            job->errors.append(error);
        else
            loaded = true;
        emitProgress(++counter, job);
        canceled = job->isCanceled();
        return !canceled;
    };

    const QSize downscaleSize = getAutoDownscaleSize();
    const bool embed = embedImages.load();
    if (!pool) {
        for (const QString& path : paths) {
            PreparedFile prepared = prepareFile(path, downscaleSize, embed);
            if (!add(prepared))
                break;
        }
        return loaded;
    }

    // At most as many files in work as the pool has workers, enough to keep
    // it busy while this thread stores the rows in order, and only as many
    // as the run's budget holds. The rule that bounds the peak: every full
    // picture alive during the run counts against the budget until it is
    // released. Files read and decoded, and finished ones waiting here, hold
    // their shares until they are stored; a stored picture the image cache
    // keeps fresh counts from then on as held outside, until the cache lets
    // it go. A file that fits beside nothing of this run goes alone: the
    // fresh pictures are let go first, so that a picture larger than the
    // budget is the only one in memory. Work left behind by a cancelled run
    // ends on its own; its results are dropped unstored and give their
    // shares back then.
    std::deque<std::future<PreparedFile>> inWork;
    const std::size_t window = std::size_t(qMax(1, pool->maxThreadCount()));
    qsizetype next = 0;
    RunBudget run = budgetFor(paths, downscaleSize, job);
    // Cancelled while the headers were probed: no decode starts.
    if (job->isCanceled()) {
        canceled = true;
        return false;
    }
    RunPoolBlocks poolBlocks(run.budget);
    // `holding`: a stored file's share is not given back yet.
    auto refill = [&](bool holding) {
        // Shares given back since make room for the blocks their pictures
        // leave.
        if (next < paths.size())
            poolBlocks.boundBy(run.budget);
        while (next < paths.size() && inWork.size() < window) {
            bool inBands = false;
            const qint64 bytes = run.heldAt(paths, next, inBands);
            // A free block that fits the picture is its own from now on
            // (fresh pictures let go below leave theirs): its share counts
            // what the block has beyond the one the picture would map, and
            // the free blocks no longer count it.
            const qint64 picture = inBands ? 0 : std::max<qint64>(0, run.pictureBytes.at(next));
            MagickMemoryPool::SetAside block;
            qint64 share = bytes;
            const auto reserve = [&] {
                if (block.capacity() == 0)
                    block = MagickMemoryPool::instance().setAside(std::size_t(picture));
                const std::size_t mapped = MagickMemoryPool::blockCapacity(std::size_t(picture));
                share = bytes + std::max<qint64>(0, qint64(block.capacity()) - qint64(mapped));
                return reserveBesideFreeBlocks(run.budget, share);
            };
            ImportBudget::Reservation reservation = reserve();
            if (!reservation.isHeld() && ImageCache::instance && ImageCache::instance->freshPictureCount() > 1) {
                // The older fresh pictures wait for smaller levels a canvas
                // may never ask for; a file in work is worth more. The
                // newest stays for the canvas that shows it close up.
                ImageCache::instance->releaseFreshPictures(true);
                reservation = reserve();
            }
            if (!reservation.isHeld() && inWork.empty() && !holding) {
                // Nothing of this run is in work to wait for: what holds the
                // budget are fresh pictures, let go now, or work of an
                // earlier run (a shared budget), which this run cannot wait
                // for, so its next file goes anyway.
                if (ImageCache::instance && run.budget.heldOutside() > 0) {
                    ImageCache::instance->releaseFreshPictures();
                    reservation = reserve();
                }
                if (!reservation.isHeld()) {
                    MagickMemoryPool::instance().trimFree(0);
                    run.budget.setHeldOutside(freshPictureBytes());
                    reservation = run.budget.reserveAnyway(share);
                }
            }
            if (!reservation.isHeld())
                break;
            poolBlocks.boundBy(run.budget);
            returnFreedMemory(run.budget);
            inWork.push_back(startPreparing(paths.at(next), downscaleSize, embed, inBands, std::move(reservation),
                                            std::move(block)));
            ++next;
        }
        // Every file has its share: no picture comes that a free block could
        // serve.
        if (next == paths.size())
            poolBlocks.keepNone();
    };
    refill(false);
    // This thread waits for the first decode anyway; the store's set-up,
    // which the first row would otherwise wait for, fits in that wait.
    if (!inWork.empty())
        store.prepareImageRows();
    // The rows of photos stored one after another share a commit: each
    // commit of the autosave file syncs it several times, and the syncs made
    // this thread, which stores every row, the slowest of the import. The
    // rows are committed before this thread waits for a decode, and within
    // a bound of bytes and time; the store commits them sooner when another
    // thread waits for the file. Their items reach the window only after the
    // commit, so that no item shows a picture the file might still lose.
    bool handed = false;
    const auto commitHeld = [&] {
        handed = commitHeldRows(job) || handed;
        canceled = job->isCanceled();
        return !canceled;
    };
    while (!inWork.empty()) {
        const bool waits = inWork.front().wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        if (heldRows && (waits || heldRows->due()) && !commitHeld())
            break;
        {
            PreparedFile prepared = inWork.front().get();
            inWork.pop_front();
            // A picture that has to be decoded whole after all is one larger
            // than the budget: the fresh pictures go first, and until it is
            // stored it counts, so that no further file starts beside it;
            // those in work go on with their shares.
            ImportBudget::Reservation wholePicture;
            if (prepared.decodeWhole) {
                if (ImageCache::instance && run.budget.heldOutside() > 0) {
                    ImageCache::instance->releaseFreshPictures();
                    run.budget.setHeldOutside(freshPictureBytes() + freePoolBytes());
                }
                const qsizetype index = next - qsizetype(inWork.size()) - 1;
                wholePicture = run.budget.reserveAnyway(std::max<qint64>(0, run.pictureBytes.at(index)));
                decodeWhole(prepared);
            }
            refill(true);
            if (!heldRows) {
                store.holdImageRows();
                heldRows = std::make_unique<HeldRows>();
                heldRows->age.start();
                heldRows->first = !handed;
            }
            heldRows->bytes += prepared.data.data.size();
            const qsizetype errorsBefore = job->errors.size();
            if (!add(prepared))
                break;
            // A file that failed may have failed in the store (a full disk)
            // and taken the rows held with it: their fate is told and acted
            // on now, so that later rows have a commit of their own.
            if (job->errors.size() > errorsBefore && !commitHeld())
                break;
        }
        // Its share is free again now that it is stored.
        refill(false);
    }
    commitHeld();
    return handed;
}

bool ImageLoader::commitHeldRows(LoadJob* job)
{
    if (!heldRows)
        return false;
    const std::unique_ptr<HeldRows> held = std::move(heldRows);
    // The rows a failure lost on the way; all others are in the file now,
    // those of transactions the store committed early included.
    const Result<QSet<long long>> committed = store.commitImageRows();
    const QSet<long long>& lost = committed.value();
    // Items made before a cancel are handed over, as they were when each
    // went at once; a cancel by a receiver of one of them stops the rest,
    // which would not have been made then.
    const bool canceledBefore = job->isCanceled();
    bool handed = false;
    bool dropped = false;
    for (const auto& [item, itemJob] : held->items) {
        const auto* image = qobject_cast<GraphicsImageItem*>(item);
        if (image && lost.contains(image->getImage().getResourceId())) {
            // Its picture's row is gone: the item would show nothing after
            // a restart.
            dropped = true;
            delete item;
            continue;
        }
        if (!canceledBefore && itemJob->isCanceled()) {
            delete item;
            continue;
        }
        // The item's own rows go to the store only now that its picture's
        // row is in the file: the delayed flush writes whatever the
        // in-memory database holds, and must never write an item whose
        // picture a failed commit took back.
        const Result<long long> id = store.storeItem(item, -1);
        if (id.isError()) {
            itemJob->errors.append(id.error());
            delete item;
            continue;
        }
        item->setId(id.value());
        emitItemGenerated(item, itemJob);
        handed = true;
    }
    // The failed file reported its own error already; this one tells that
    // items made before it went too.
    if (committed.isError() && dropped)
        job->errors.append(committed.error());
    return handed;
}

ImageLoader::PreparedFile ImageLoader::prepareFile(const QString& path, QSize downscaleSize, bool embed,
                                                   bool inBands)
{
    PreparedFile prepared;
    ImageData& data = prepared.data;
    data.size = QSize(-1, -1);
    data.originalSize = QSize(-1, -1);
    const QString suffix = QFileInfo(path).suffix();
    // One read serves the check, the checksum, the decode and the store.
    const Result<EmptyResultType> read = data.fromFile(path);
    if (read.isError()) {
        // What the check says comes first, as when it reads the file itself.
        const Result<EmptyResultType> loadable = canLoadImage(path, suffix);
        prepared.error = loadable.isError() ? loadable.error() : read.error();
        return prepared;
    }
    // Where the check would cost as much as the decode, the decode comes
    // first and the check is asked only when the decode fails, so that a
    // file it refuses still fails with the check's error.
    prepared.decodeFirst = decodeAnswersLoadCheck(data.data);
    prepared.path = path;
    if (!prepared.decodeFirst) {
        const Result<EmptyResultType> loadable = canLoadImageData(data.data, path, suffix);
        if (loadable.isError()) {
            prepared.error = loadable.error();
            return prepared;
        }
    }
    prepareImageData(data, downscaleSize, embed);
    if (data.sourceType == 0)
        data.checksum = hashData(data.data);
    // A still GIF is decoded here like any other picture; only an animation
    // is left to the movie cache, which keeps its bytes and no picture.
    if (!isMovie(data)) {
        if (inBands) {
            prepared.decoded = ImageCache::decodeLoadedInBands(data);
            prepared.decodeWhole = !prepared.decoded;
            if (prepared.decodeWhole)
                return prepared;
        } else {
            prepared.decoded = ImageCache::decodeLoaded(data);
        }
    }
    checkAfterDecode(prepared);
    return prepared;
}

void ImageLoader::decodeWhole(PreparedFile& prepared)
{
    prepared.decoded = ImageCache::decodeLoaded(prepared.data);
    prepared.decodeWhole = false;
    checkAfterDecode(prepared);
}

void ImageLoader::checkAfterDecode(PreparedFile& prepared)
{
    if (!prepared.decodeFirst || (prepared.decoded && prepared.decoded->image.isSuccess()))
        return;
    const Result<EmptyResultType> loadable =
        canLoadImageData(prepared.data.data, prepared.path, QFileInfo(prepared.path).suffix());
    if (loadable.isError()) {
        prepared.decoded.reset();
        prepared.error = loadable.error();
    }
}

void ImageLoader::prepareImageData(ImageData& data, QSize downscaleSize, bool embed)
{
    data.size = downscaleSize;
    // Only a file that will still be there later is worth linking.
    data.sourceType = (embed || fileInTemp(data.source)) ? 0 : 1;
}

Error ImageLoader::addPreparedFile(PreparedFile& prepared, QPointF pos, LoadJob* job)
{
    if (prepared.error.isError())
        return prepared.error;
    Result<ResourceHandle> handle =
        prepared.decoded ? cacheImage(prepared.data, std::move(*prepared.decoded)) : cacheImage(prepared.data);
    return addImageItem(prepared.data, std::move(handle), pos, job);
}

Error ImageLoader::addItemFromPath(QString path, QPointF pos, LoadJob* job)
{
    PreparedFile prepared = prepareFile(path, getAutoDownscaleSize(), embedImages.load());
    return addPreparedFile(prepared, pos, job);
}

Error ImageLoader::addItemFromData(QByteArray data, QString format, QPointF pos, QString source, QString origin,
                                   LoadJob* job)
{
    ImageData imageData;
    imageData.origin = origin;
    imageData.source = source;
    imageData.format = format;
    imageData.data = data;
    imageData.size = QSize(-1, -1);
    imageData.originalSize = QSize(-1, -1);
    imageData.sourceType = 0;
    return addItemFromImageData(imageData, pos, job);
}

Error ImageLoader::addItemFromImageData(ImageData& data, QPointF pos, LoadJob* job)
{
    prepareImageData(data, getAutoDownscaleSize(), embedImages.load());
    return addImageItem(data, cacheImage(data), pos, job);
}

Error ImageLoader::addImageItem(const ImageData& data, Result<ResourceHandle> handle, QPointF pos, LoadJob* job)
{
    if (handle.isError())
        return handle.error();
    if (job->isCanceled())
        return {};

    auto* item = new GraphicsImageItem(getImageName(data.source), pos);
    item->setImage(handle.value());
    item->setRenderFlags(GraphicsImageItem::RenderFlags(defaultImageRenderFlags.load()));
    return storeItem(item, job);
}

Error ImageLoader::storeItem(GraphicsItem* item, LoadJob* job)
{
    if (heldRows) {
        // Stored and handed over with the commit of its picture's row.
        heldRows->items.append({item, job});
        return {};
    }
    const Result<long long> id = store.storeItem(item, -1);
    if (id.isError()) {
        delete item;
        return id.error();
    }
    item->setId(id.value());
    emitItemGenerated(item, job);
    return {};
}

bool ImageLoader::addNoteFromText(const QString& text, bool html, QPointF pos, LoadJob* job, bool& finished)
{
    finished = false;
    emit validatePasteText(text, job);
    if (job->isCanceled()) {
        // Declined: nothing else of the source is loaded either.
        emitFinished(job);
        finished = true;
        return false;
    }
    auto* note = new GraphicsTextItem(pos);
    emit textItemSetupRequested(note, text, html);
    const Error error = storeItem(note, job);
    if (error.isError()) {
        job->errors.append(error);
        return false;
    }
    return true;
}

bool ImageLoader::fetchHtml(QString html, QString baseUrl, QPointF pos, LoadJob* job)
{
    bool result = false;
    const QList<QString> svgs = getSVGsFromHtml(html);
    for (const QString& svg : svgs) {
        if (addItemFromData(svg.toUtf8(), QStringLiteral("svg"), pos, baseUrl, baseUrl, job).isSuccess())
            result = true;
    }

    const QList<QString> urls = getImageUrlsFromHtml(html, baseUrl);
    if (urls.isEmpty())
        return result;

    NetworkJobData data(job, manager);
    data.position = pos;
    data.pendingUrls = urls;
    data.html = html;
    data.referrer = baseUrl;
    if (urls.size() >= 2)
        emitProgressRange(0, int(urls.size()), job);
    runFetch(data);
    return result || data.imageLoaded;
}

void ImageLoader::runFetch(NetworkJobData& data)
{
    QEventLoop loop;
    const QMetaObject::Connection done = connect(this, &ImageLoader::doneFetching, &loop, &QEventLoop::quit);
    startFetchingNextHtmlSource(&data);
    loop.exec();
    disconnect(done);
}

void ImageLoader::startFetchingNextHtmlSource(NetworkJobData* data)
{
    data->currentUrl = data->pendingUrls.takeFirst();
    data->tooLarge = false;
    data->body.clear();
    qDebug().noquote() << "Looking for images in" << data->currentUrl;

    const QUrl url(data->currentUrl, QUrl::TolerantMode);
    if (!isFetchable(url)) {
        qInfo().noquote() << "Skipping an image address that is not a web address:" << data->currentUrl;
        // Continued from the event loop, so that the waiting loop runs first
        // even when every address is skipped.
        QMetaObject::invokeMethod(
            this, [this, data] { finishUnit(data); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = data->manager->get(request);
    // Unbounded, the reply reads the socket as fast as the sender sends and
    // holds it all until this thread gets round to it; bounded, what it holds
    // past the size bound stays small, however busy the machine.
    reply->setReadBufferSize(ReadBufferSize);
    LoadJob* job = data->job;

    connect(reply, &QNetworkReply::errorOccurred, this, [](QNetworkReply::NetworkError code) {
        qWarning().noquote() << "Network error encountered while loading image:"
                             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    });
    // The errors are reported but never ignored: a certificate that does not
    // hold lets anyone on the way substitute what is loaded.
    connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            qWarning().noquote() << "SSL Error:" << error.errorString();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, data, reply] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxDownloadSize.load()) {
            data->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, data, reply] {
        data->body += reply->readAll();
        if (data->body.size() > maxDownloadSize.load()) {
            data->tooLarge = true;
            data->body.clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, data, reply, job](qint64 received, qint64 total) {
        if (job->isCanceled()) {
            reply->abort();
            return;
        }
        if (received > maxDownloadSize.load()) {
            data->tooLarge = true;
            reply->abort();
            return;
        }
        if (data->finishedCount == 0 && data->pendingUrls.isEmpty()) {
            if (!data->progressRangeSet) {
                data->progressRangeSet = true;
                emitProgressRange(0, int(std::min<qint64>(std::max<qint64>(total, 0) / 1000, INT_MAX)), job);
            }
            emitProgress(int(std::min<qint64>(received / 1000, INT_MAX)), job);
        }
    });
    connect(job, &LoadJob::canceledCalled, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::finished, this, [this, data, reply] { finishDownload(data, reply); });
}

void ImageLoader::finishDownload(NetworkJobData* data, QNetworkReply* reply)
{
    LoadJob* job = data->job;
    if (reply->error() != QNetworkReply::NoError) {
        const QString text = data->tooLarge
                                 ? QStringLiteral("The download is larger than %1 bytes.").arg(maxDownloadSize.load())
                                 : reply->errorString();
        job->errors.append(Error(networkfetcherr, {text, data->currentUrl}));
    } else if (!job->isCanceled()) {
        const QByteArray body = data->body + reply->readAll();
        data->body.clear();
        const QString source = data->currentUrl.startsWith(QLatin1String("data:")) ? data->referrer : data->currentUrl;
        QString format;
        if (!data->currentUrl.isEmpty())
            format = QFileInfo(data->currentUrl.section(QLatin1Char('?'), 0, 0)).suffix();
        const Error error = addItemFromData(body, format, data->position, source, data->referrer, job);
        if (error.isSuccess())
            data->imageLoaded = true;
        else if (data->html.isEmpty() || !data->imageLoaded)
            data->html = QString::fromUtf8(body);
    }
    data->body.clear();
    reply->disconnect(this);
    reply->deleteLater();
    finishUnit(data);
}

void ImageLoader::finishUnit(NetworkJobData* data)
{
    if (data->finishedCount > 0 || !data->pendingUrls.isEmpty()) {
        ++data->finishedCount;
        emitProgress(data->finishedCount, data->job);
    }
    if (data->pendingUrls.isEmpty() || data->job->isCanceled())
        emit doneFetching();
    else
        startFetchingNextHtmlSource(data);
}
