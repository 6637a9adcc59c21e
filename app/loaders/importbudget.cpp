/*
 * Keeps a running total of the bytes that concurrent work holds and grants new shares against a
 * limit. A granted reservation carries its byte count and a pointer to the counters, and gives the
 * bytes back when released, overwritten or destroyed. Bytes held outside any reservation are
 * reported separately and count towards the same limit. One mutex guards the changing counters.
 */
#include "app/loaders/importbudget.h"

#include <QMutex>
#include <QMutexLocker>

#include <QtNumeric>

#include <algorithm>
#include <limits>

namespace {
// Sizes come from file headers: their sum saturates instead of wrapping
// around to a negative total, after which anything would fit.
qint64 saturatedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}
} // namespace

// Owned jointly through shared pointers, so a reservation can still give its bytes back after the
// budget object is gone.
struct ImportBudget::Reservation::Shared
{
    explicit Shared(qint64 limit) : limit(limit) {}

    const qint64 limit;
    mutable QMutex mutex;
    qint64 reserved = 0;
    qint64 outside = 0;
    qint64 highWater = 0;
    // Counted apart from the bytes, because a reservation of zero bytes still counts as held.
    int holders = 0;
};

ImportBudget::Reservation::Reservation(Reservation&& other) noexcept
    : shared(std::move(other.shared)), held(other.held)
{
    other.held = 0;
}

ImportBudget::Reservation& ImportBudget::Reservation::operator=(Reservation&& other) noexcept
{
    if (this != &other) {
        // Gives back the share held so far; overwriting it first would leave its bytes counted for
        // good.
        release();
        shared = std::move(other.shared);
        held = other.held;
        other.held = 0;
    }
    return *this;
}

ImportBudget::Reservation::~Reservation()
{
    release();
}

void ImportBudget::Reservation::release()
{
    if (!shared)
        return;
    {
        QMutexLocker locker(&shared->mutex);
        shared->reserved -= held;
        --shared->holders;
    }
    // Comes after the lock's scope: this may be the last owner, and the mutex must not be
    // destroyed while locked.
    shared.reset();
    held = 0;
}

qint64 ImportBudget::limitFor(qint64 runBytes)
{
    return std::clamp<qint64>(runBytes / 5, MinBytes, MaxBytes);
}

ImportBudget::ImportBudget(qint64 limit) : shared(std::make_shared<Reservation::Shared>(std::max<qint64>(1, limit)))
{
}

ImportBudget::Reservation ImportBudget::tryReserve(qint64 bytes)
{
    return reserve(bytes, false);
}

ImportBudget::Reservation ImportBudget::reserveAnyway(qint64 bytes)
{
    return reserve(bytes, true);
}

ImportBudget::Reservation ImportBudget::reserve(qint64 bytes, bool anyway)
{
    bytes = std::max<qint64>(0, bytes);
    Reservation reservation;
    QMutexLocker locker(&shared->mutex);
    // With nothing held, a request passes whatever its size, so a file above the limit can still
    // proceed. With a limit of 100, a first request for 150 is granted; a following one for 10
    // makes 160 and gets an empty reservation.
    const bool anythingHeld = shared->holders > 0 || shared->outside > 0;
    if (!anyway && anythingHeld && saturatedSum(saturatedSum(shared->reserved, shared->outside), bytes) > shared->limit)
        return reservation;
    // What is taken is what is given back: a share that would carry the sum
    // past the largest size is cut to what still fits.
    bytes = std::min(bytes, std::numeric_limits<qint64>::max() - shared->reserved);
    shared->reserved += bytes;
    ++shared->holders;
    shared->highWater = std::max(shared->highWater, saturatedSum(shared->reserved, shared->outside));
    reservation.shared = shared;
    reservation.held = bytes;
    return reservation;
}

void ImportBudget::setHeldOutside(qint64 bytes)
{
    QMutexLocker locker(&shared->mutex);
    // Replaces the earlier figure instead of adding to it.
    shared->outside = std::max<qint64>(0, bytes);
    shared->highWater = std::max(shared->highWater, saturatedSum(shared->reserved, shared->outside));
}

qint64 ImportBudget::heldOutside() const
{
    QMutexLocker locker(&shared->mutex);
    return shared->outside;
}

qint64 ImportBudget::limit() const
{
    // Needs no lock, since the limit is const.
    return shared->limit;
}

qint64 ImportBudget::reserved() const
{
    QMutexLocker locker(&shared->mutex);
    return shared->reserved;
}

qint64 ImportBudget::highWater() const
{
    QMutexLocker locker(&shared->mutex);
    return shared->highWater;
}

int ImportBudget::holders() const
{
    QMutexLocker locker(&shared->mutex);
    return shared->holders;
}
