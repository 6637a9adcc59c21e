#pragma once

#include <QtGlobal>

#include <memory>

// Bounds the bytes an import holds between reading a file and storing its
// picture: the file's bytes and the decoded picture, from before the decode
// until the picture is stored and kept as the cache mode says, and, held
// outside the reservations, the pictures the image cache keeps in memory
// after their store. Without it an import holds a picture per worker and as
// many finished ones waiting for the storing thread, more than a whole
// folder of wallpapers decodes to.
//
// Copies share one budget; reservations keep it alive, so work that ends
// after its run still gives its share back. Callable from any thread.
class ImportBudget
{
public:
    // The rule: a fifth of what the whole run holds from decode to store,
    // at least MinBytes and at most MaxBytes. Peak memory then stays near a
    // fifth of the decoded pictures plus the one being stored, for a folder
    // of photos as for a folder of wallpapers; a run of small pictures still
    // decodes as many at once as the pool has workers, and a picture larger
    // than the budget goes through alone.
    static constexpr qint64 MinBytes = qint64(32) << 20;
    static constexpr qint64 MaxBytes = qint64(512) << 20;
    static qint64 limitFor(qint64 runBytes);

    // A share of the budget, given back when released or destroyed.
    class Reservation
    {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation();

        void release();
        bool isHeld() const { return shared != nullptr; }
        qint64 bytes() const { return held; }

    private:
        friend class ImportBudget;
        struct Shared;
        std::shared_ptr<Shared> shared;
        qint64 held = 0;
    };

    explicit ImportBudget(qint64 limit);

    // Takes `bytes` when they fit beside what is held (reservations and
    // outside bytes), or when nothing is held at all, so that a picture
    // larger than the budget still goes through, alone. Otherwise an empty
    // reservation (not held).
    Reservation tryReserve(qint64 bytes);
    // Takes `bytes` whatever is held: for a run that has nothing in work
    // while another run's leftovers still hold the budget.
    Reservation reserveAnyway(qint64 bytes);

    // Bytes held outside the reservations, which the budget can neither
    // take nor give back: the pictures the image cache keeps after their
    // store. They count as held, in what fits beside them and in the
    // high-water mark, until set lower again.
    void setHeldOutside(qint64 bytes);
    qint64 heldOutside() const;

    qint64 limit() const;
    // Bytes of the reservations held now, not counting those held outside.
    qint64 reserved() const;
    // The most that was held at once, outside bytes included.
    qint64 highWater() const;
    // Reservations held now.
    int holders() const;

private:
    Reservation reserve(qint64 bytes, bool anyway);

    std::shared_ptr<Reservation::Shared> shared;
};
