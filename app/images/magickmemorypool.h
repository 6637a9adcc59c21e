#pragma once

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Why this exists: ImageMagick 6 with 16-bit samples gives every picture it
// decodes a fresh pixel cache of 8 bytes per pixel (96 MB for a 12-megapixel
// photo), and another one for each whole-picture step such as orientation.
// Memory that fresh costs a page fault and a zeroed page for every 4 KiB on
// first touch, which was about half the time of a whole decode. The pool
// keeps a few large blocks and hands them out again, so that their pages are
// touched once and not once per picture; the blocks ask for huge pages, which
// makes the first touch cheaper too.
//
// It is bounded: the blocks it maps, in use or free, never add up to more
// than the bound, and requests beyond that get ordinary memory. Free blocks
// go back to the system after a while without use, so a program that stopped
// decoding holds nothing. Every operation may run on any thread.
class MagickMemoryPool
{
public:
    // Requests below this size are not pooled: they are many, small, and
    // cheap from the ordinary allocator.
    static constexpr std::size_t MinimumBlockSize = std::size_t(4) << 20;

    struct Statistics
    {
        std::size_t mappedBytes = 0; // in use and free
        std::size_t freeBytes = 0;
        int blocks = 0;
        int blocksInUse = 0;
        long long reuses = 0; // requests served by a block that had been used before
    };

    // The process's pool, as ImageMagick's allocator uses it. Never destroyed,
    // so that memory ImageMagick releases while the process exits still finds it.
    static MagickMemoryPool& instance();

    // Makes ImageMagick's aligned allocations (pixel caches and other large
    // buffers) go through instance(): the ImageMagick module hands these two
    // to ImageMagick when it sets it up. Call before ImageMagick allocates;
    // later calls change nothing. Pointers ImageMagick got before are still
    // freed correctly, since whatever is not a pool block goes to free().
    static void install();
    static bool isInstalled();
    static void* acquireAligned(std::size_t size, std::size_t alignment);
    static void relinquishAligned(void* memory);

    // A new picture whose pixels, when they are large, live in a block of
    // the pool, given back when the picture ends: decoding one photo after
    // another then writes into memory whose pages are there already, instead
    // of having the kernel clear 48 MB for each. Beyond the pool's bound a
    // picture gets a mapping of its own that asks for huge pages, so that its
    // first touch costs one page fault per 2 MiB instead of one per 4 KiB.
    // Null when there is no memory.
    static QImage newPicture(int width, int height, QImage::Format format);
    // The same for a picture that is filled in place from a smaller encoding
    // put at the end of its memory (LZ4's in-place decompression): the memory
    // has `slack` bytes more than the pixels, pictures from `mappedFrom`
    // bytes up get a pool block or else a huge-page mapping of their own,
    // populated at once, since every byte of it is written next. Null when
    // there is no memory.
    static QImage newPicture(int width, int height, QImage::Format format, std::size_t mappedFrom, std::size_t slack);
    // Converts `picture` to `format` with the pixels QImage::convertTo gives,
    // in the picture's own memory where both formats have the same depth.
    // QImage converts in place only memory it allocated itself: a picture
    // of the pool (or of its own mapping) would be copied into memory from
    // the ordinary allocator, which the worker threads' arenas keep after
    // the picture is gone, and for a while both copies are in memory. Other
    // conversions are convertTo's own. Null when there is no memory.
    static void convertPicture(QImage& picture, QImage::Format format);
    // Scratch memory for one large, short-lived step (an encoding's output)
    // in a mapping of its own on huge pages, taken up only where it is
    // written, and unmapped by unmapScratch with the same size. Null when
    // there is no memory.
    // Gives what the ordinary allocator keeps free (pictures and buffers
    // let go on the worker threads stay in those threads' arenas, resident)
    // back to the system, when that is more than `keepBytes`. The next use
    // of that memory costs its page faults again, so callers keep as much
    // as they can afford. True when it trimmed.
    static bool trimAllocator(std::size_t keepBytes);
    // The bytes the ordinary allocator keeps free, in all its arenas.
    static std::size_t allocatorFreeBytes();
    static void* mapScratch(std::size_t size);
    static void unmapScratch(void* memory, std::size_t size);

    // The default bound: an eighth of the machine's memory, between 256 MiB
    // and 1 GiB. The default idle time is 5 seconds.
    static std::size_t defaultBound();

    MagickMemoryPool(std::size_t bound, std::chrono::milliseconds idleTime);
    ~MagickMemoryPool();
    MagickMemoryPool(MagickMemoryPool const&) = delete;
    MagickMemoryPool& operator=(MagickMemoryPool const&) = delete;

    // The bytes of the block a request of `size` bytes maps when no free
    // block serves it.
    static std::size_t blockCapacity(std::size_t size);

    // A block of at least `size` bytes, aligned to at least 64 bytes, or null
    // when the request is below MinimumBlockSize or the bound leaves no room.
    void* acquire(std::size_t size);
    // Returns a block from acquire(); false (and nothing done) when `memory`
    // is not one of the pool's blocks.
    bool release(void* memory);

    // A bound of 0 stops pooling; blocks above a lowered bound are unmapped
    // as soon as they are free.
    void setBound(std::size_t bound);
    void setIdleTime(std::chrono::milliseconds idleTime);
    std::size_t bound() const;
    // Free blocks are kept only up to this many bytes (no limit but the
    // bound unless set): past it, the blocks free the longest are unmapped
    // at once. An import keeps none, since every free block it leaves
    // mapped adds to its peak.
    void setFreeBound(std::size_t bytes);
    std::size_t freeBound() const;

    // Unmaps every free block now.
    void trim();
    // Unmaps the free blocks free the longest until at most `keepBytes` of
    // free blocks stay.
    void trimFree(std::size_t keepBytes);

    // A free block taken out of the pool for one picture to come, so that
    // no other request takes it meanwhile: an import counts it in that
    // picture's share of its budget, as it counts the free blocks. Given
    // back as a free block when dropped unused.
    class SetAside
    {
    public:
        SetAside() = default;
        SetAside(SetAside&& other) noexcept;
        SetAside& operator=(SetAside&& other) noexcept;
        SetAside(const SetAside&) = delete;
        SetAside& operator=(const SetAside&) = delete;
        ~SetAside();

        // 0 when there is no block (or it was handed out already).
        std::size_t capacity() const { return m_base ? m_capacity : 0; }
        void reset();

    private:
        friend class MagickMemoryPool;
        MagickMemoryPool* m_pool = nullptr;
        void* m_base = nullptr;
        std::size_t m_capacity = 0;
    };
    // The smallest free block that a picture of `size` bytes would be given
    // (at most twice its size), taken out; none when there is no such block.
    SetAside setAside(std::size_t size);

    // While an offer lives, the first request of its thread that the block
    // set aside fits (as acquire() would give it) is served by that block,
    // which then belongs to the request.
    class Offer
    {
    public:
        explicit Offer(SetAside& block);
        ~Offer();
        Offer(const Offer&) = delete;
        Offer& operator=(const Offer&) = delete;

    private:
        SetAside* m_previous;
    };

    Statistics statistics() const;

private:
    struct Block
    {
        char* base = nullptr;
        std::size_t capacity = 0;
        bool inUse = false;
        bool used = false; // handed out at least once
        std::chrono::steady_clock::time_point releasedAt;
    };

    void unmapFreeBlocks(std::unique_lock<std::mutex>& lock, bool onlyIdle, std::size_t keepBytes);
    void keepFreeWithinBound(std::unique_lock<std::mutex>& lock);
    void startReaper(std::unique_lock<std::mutex>& lock);
    void reap();
    std::size_t mappedBytes() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Block> m_blocks;
    std::size_t m_bound;
    std::size_t m_freeBound = std::size_t(-1);
    std::chrono::milliseconds m_idleTime;
    long long m_reuses = 0;
    bool m_stopping = false;
    std::thread m_reaper;
};
