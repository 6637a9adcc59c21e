/*
 * Charges decoded pictures against two limits, first the document's own and then a pool that
 * several budgets can share. A charge counts only when both have room, and a refusal leaves both
 * totals as they were. The pool's mutex guards its total, while a budget's own total has no lock.
 * Destroying a budget returns its whole sum to the pool.
 */
#include "framework/core/picturebudget.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace {

QString megabytes(qint64 bytes)
{
    // Rounds up, so a single byte already reads as "1 MB".
    return QStringLiteral("%1 MB").arg((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

PicturePool::PicturePool(qint64 limit)
    : limit(limit)
{
}

bool PicturePool::take(qint64 bytes)
{
    const QMutexLocker locker(&mutex);
    // Comparing with what is left avoids a sum that could overflow.
    if (bytes > limit - inUse)
        return false;
    inUse += bytes;
    return true;
}

void PicturePool::give(qint64 bytes)
{
    const QMutexLocker locker(&mutex);
    inUse -= std::min(bytes, inUse);
}

qint64 PicturePool::used() const
{
    const QMutexLocker locker(&mutex);
    return inUse;
}

PictureBudget::PictureBudget(qint64 limit, std::shared_ptr<PicturePool> pool, QString owner)
    : limit(limit)
    , pool(std::move(pool))
    , owner(std::move(owner))
{
}

PictureBudget::~PictureBudget()
{
    if (pool)
        pool->give(spent);
}

qint64 PictureBudget::bytesFor(int width, int height)
{
    // Widened before multiplying: 30000 x 30000 pixels give 3,600,000,000 bytes, too many for a
    // 32-bit int.
    return qint64(std::max(width, 0)) * qint64(std::max(height, 0)) * 4;
}

bool PictureBudget::take(int width, int height, QString& refusal)
{
    const qint64 bytes = bytesFor(width, height);
    if (bytes > limit - spent) {
        refusal = QStringLiteral("Its %1 x %2 pixels (%3) would pass the %4 that the pictures of one %5 may "
                                 "take (%6 taken).")
                      .arg(width)
                      .arg(height)
                      .arg(megabytes(bytes), megabytes(limit), owner, megabytes(spent));
        return false;
    }
    // Asked last, so a refusal by the document's own limit has nothing to give back.
    if (pool && !pool->take(bytes)) {
        refusal = QStringLiteral("Its %1 x %2 pixels (%3) would pass the %4 that the pictures of all %5s "
                                 "together may take (%6 taken).")
                      .arg(width)
                      .arg(height)
                      .arg(megabytes(bytes), megabytes(pool->limit), owner, megabytes(pool->used()));
        return false;
    }
    spent += bytes;
    return true;
}
