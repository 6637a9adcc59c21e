#include "magickmemorypool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t HugePageSize = std::size_t(2) << 20;

std::size_t roundUp(std::size_t size, std::size_t to)
{
    return (size + to - 1) / to * to;
}

// Maps `size` bytes (a multiple of the page size) at a huge-page boundary,
// so that the kernel can back every whole 2 MiB of it with a huge page.
char* mapBlock(std::size_t size)
{
    std::size_t const span = size + HugePageSize;
    void* const raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto const start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t const aligned = roundUp(start, HugePageSize);
    std::size_t const head = aligned - start;
    std::size_t const tail = span - head - size;
    if (head > 0)
        munmap(raw, head);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    auto* const block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

std::atomic<bool> installed{false};

// The block this thread's next fitting request takes (see Offer).
thread_local MagickMemoryPool::SetAside* offered = nullptr;

// Whether a block of `capacity` bytes serves a request of `size`: a far
// larger one would keep a later large picture from its block.
bool fits(std::size_t capacity, std::size_t size)
{
    return capacity >= size && capacity <= 2 * size;
}

} // namespace

void* MagickMemoryPool::acquireAligned(std::size_t const size, std::size_t const alignment)
{
    if (size >= MagickMemoryPool::MinimumBlockSize) {
        if (void* const block = MagickMemoryPool::instance().acquire(size))
            return block;
    }
    void* memory = nullptr;
    if (posix_memalign(&memory, std::max<size_t>(alignment, sizeof(void*)), size) != 0)
        return nullptr;
    return memory;
}

void MagickMemoryPool::relinquishAligned(void* const memory)
{
    if (!memory)
        return;
    if (!MagickMemoryPool::instance().release(memory))
        std::free(memory);
}

namespace {

struct Mapping
{
    char* base;
    std::size_t size;
};

void freePicture(void* memory)
{
    std::free(memory);
}

void unmapPicture(void* info)
{
    auto* const mapping = static_cast<Mapping*>(info);
    munmap(mapping->base, mapping->size);
    delete mapping;
}

void releasePicture(void* block)
{
    MagickMemoryPool::instance().release(block);
}

// A pool block for a picture of `bytes`, wrapped so that the picture's end
// gives it back; null when the pool has no room.
QImage pooledPicture(int width, int height, qsizetype stride, QImage::Format format, std::size_t bytes)
{
    void* const block = MagickMemoryPool::instance().acquire(bytes);
    if (!block)
        return QImage();
    return QImage(static_cast<uchar*>(block), width, height, stride, format, releasePicture, block);
}

// A pool block for a picture of `bytes`, else a mapping of its own. The
// mapping is rounded to pages only: the 2 MiB stretches get huge pages, the
// rest small ones, so a picture costs no more memory than an ordinary one.
// With `populate`, its pages are faulted in at once. Null when there is no
// memory.
QImage blockPicture(int width, int height, qsizetype stride, QImage::Format format, std::size_t bytes,
                    bool populate)
{
    if (QImage pooled = pooledPicture(width, height, stride, format, bytes); !pooled.isNull())
        return pooled;
    std::size_t const size = roundUp(bytes, std::size_t(sysconf(_SC_PAGESIZE)));
    char* const base = mapBlock(size);
    if (!base)
        return QImage();
#ifdef MADV_POPULATE_WRITE
    // One call instead of a page fault per 4 KiB of the part that is not
    // huge pages; a kernel without it faults the pages in as usual.
    if (populate)
        madvise(base, size, MADV_POPULATE_WRITE);
#endif
    return QImage(reinterpret_cast<uchar*>(base), width, height, stride, format, unmapPicture,
                  new Mapping{base, size});
}

} // namespace

QImage MagickMemoryPool::newPicture(int width, int height, QImage::Format format)
{
    int const depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth <= 0 || depth % 8 != 0 || width > (1 << 24) || height > (1 << 24))
        return QImage(width, height, format);
    qsizetype const stride = (qsizetype(width) * (depth / 8) + 3) / 4 * 4;
    std::size_t const bytes = std::size_t(stride) * std::size_t(height);
    if (bytes < MinimumBlockSize)
        return QImage(width, height, format);
    return blockPicture(width, height, stride, format, bytes, false);
}

QImage MagickMemoryPool::newPicture(int width, int height, QImage::Format format, std::size_t mappedFrom,
                                    std::size_t slack)
{
    int const depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth <= 0 || depth % 8 != 0 || width > (1 << 24) || height > (1 << 24)
        || slack > (std::size_t(1) << 30))
        return QImage();
    qsizetype const stride = (qsizetype(width) * (depth / 8) + 3) / 4 * 4;
    std::size_t const bytes = std::size_t(stride) * std::size_t(height) + slack;
    if (bytes < mappedFrom) {
        void* const memory = std::malloc(bytes);
        if (!memory)
            return QImage();
        return QImage(static_cast<uchar*>(memory), width, height, stride, format, freePicture, memory);
    }
    // Every byte is written next: the pages may as well come at once.
    return blockPicture(width, height, stride, format, bytes, true);
}

void MagickMemoryPool::convertPicture(QImage& picture, QImage::Format format)
{
    if (picture.isNull() || picture.format() == format)
        return;
    if (picture.depth() != QImage::toPixelFormat(format).bitsPerPixel() || !picture.isDetached()) {
        picture.convertTo(format);
        return;
    }
    // Qt converts a few rows at a time into a small copy that is written
    // back, so that every pixel is exactly what Qt's own conversion makes;
    // the copies are small enough to be reused from the allocator's bins.
    constexpr qsizetype StripBytes = qsizetype(128) << 10;
    const int width = picture.width();
    const int height = picture.height();
    const qsizetype stride = picture.bytesPerLine();
    const std::size_t rowBytes = std::size_t(width) * std::size_t(picture.depth() / 8);
    const int rows = int(std::clamp<qsizetype>(StripBytes / stride, 1, height));
    const QImage::Format from = picture.format();
    uchar* const bits = picture.bits();
    for (int y = 0; y < height; y += rows) {
        const int count = std::min(rows, height - y);
        const QImage strip(static_cast<const uchar*>(bits + y * stride), width, count, stride, from);
        const QImage converted = strip.convertToFormat(format);
        if (converted.isNull()) {
            picture = QImage();
            return;
        }
        for (int row = 0; row < count; ++row)
            std::memcpy(bits + (y + row) * stride, converted.constScanLine(row), rowBytes);
    }
    picture.reinterpretAsFormat(format);
}

std::size_t MagickMemoryPool::allocatorFreeBytes()
{
    // Free chunks in the bins, not the unused tops of the arenas, which
    // the allocator gives back by itself past its trim threshold.
    const struct mallinfo2 info = mallinfo2();
    return info.fordblks > info.keepcost ? info.fordblks - info.keepcost : 0;
}

bool MagickMemoryPool::trimAllocator(std::size_t keepBytes)
{
    if (allocatorFreeBytes() <= keepBytes)
        return false;
    malloc_trim(0);
    return true;
}

void* MagickMemoryPool::mapScratch(std::size_t size)
{
    if (size == 0)
        return nullptr;
    std::size_t const mapped = roundUp(size, std::size_t(sysconf(_SC_PAGESIZE)));
    // Not populated: an encoding's output is sized for the worst case, and
    // a level is compressed only where it shrinks to half or less (drawings
    // to a few hundredths), so most of the mapping is never written. Each
    // written huge page is faulted in as a whole.
    return mapBlock(mapped);
}

void MagickMemoryPool::unmapScratch(void* memory, std::size_t size)
{
    if (memory)
        munmap(memory, roundUp(size, std::size_t(sysconf(_SC_PAGESIZE))));
}

std::size_t MagickMemoryPool::blockCapacity(std::size_t size)
{
    return roundUp(size, HugePageSize);
}

MagickMemoryPool& MagickMemoryPool::instance()
{
    static auto* const pool = new MagickMemoryPool(defaultBound(), std::chrono::seconds(5));
    return *pool;
}

void MagickMemoryPool::install()
{
    if (installed.exchange(true))
        return;
    instance();
}

bool MagickMemoryPool::isInstalled()
{
    return installed.load();
}

std::size_t MagickMemoryPool::defaultBound()
{
    long const pages = sysconf(_SC_PHYS_PAGES);
    long const pageSize = sysconf(_SC_PAGESIZE);
    std::size_t const memory =
        pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) : std::size_t(4) << 30;
    return std::clamp(memory / 8, std::size_t(256) << 20, std::size_t(1) << 30);
}

MagickMemoryPool::MagickMemoryPool(std::size_t bound, std::chrono::milliseconds idleTime)
    : m_bound(bound)
    , m_idleTime(idleTime)
{
}

MagickMemoryPool::~MagickMemoryPool()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_reaper.joinable())
        m_reaper.join();
    std::unique_lock<std::mutex> lock(m_mutex);
    unmapFreeBlocks(lock, false, 0);
}

void* MagickMemoryPool::acquire(std::size_t size)
{
    if (size < MinimumBlockSize)
        return nullptr;
    if (offered && offered->m_pool == this && offered->m_base && fits(offered->m_capacity, size)) {
        // Set aside for this request, and in use since: it is the caller's.
        void* const base = offered->m_base;
        offered->m_base = nullptr;
        return base;
    }
    std::unique_lock<std::mutex> lock(m_mutex);

    // The smallest free block that fits; a far larger one would keep a
    // later large picture from its block, so it is taken only when nothing
    // else can be had.
    Block* best = nullptr;
    for (Block& block : m_blocks) {
        if (!block.inUse && block.capacity >= size && (!best || block.capacity < best->capacity))
            best = &block;
    }
    auto take = [&](Block& block) {
        block.inUse = true;
        if (block.used)
            ++m_reuses;
        block.used = true;
        return static_cast<void*>(block.base);
    };
    if (best && fits(best->capacity, size))
        return take(*best);

    std::size_t const capacity = blockCapacity(size);
    if (capacity <= m_bound) {
        if (mappedBytes() + capacity > m_bound) {
            // Make room from free blocks that are too small to serve this.
            std::size_t const keep = m_bound - capacity;
            for (auto it = m_blocks.begin(); it != m_blocks.end() && mappedBytes() > keep;) {
                if (!it->inUse && it->capacity < size) {
                    munmap(it->base, it->capacity);
                    it = m_blocks.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (mappedBytes() + capacity <= m_bound) {
            if (char* const base = mapBlock(capacity)) {
                m_blocks.push_back(Block{base, capacity, false, false, {}});
                return take(m_blocks.back());
            }
        }
    }
    // Blocks may have been unmapped above: look again.
    best = nullptr;
    for (Block& block : m_blocks) {
        if (!block.inUse && block.capacity >= size && (!best || block.capacity < best->capacity))
            best = &block;
    }
    return best ? take(*best) : nullptr;
}

bool MagickMemoryPool::release(void* memory)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto const it = std::find_if(m_blocks.begin(), m_blocks.end(),
                                 [memory](Block const& block) { return block.base == memory; });
    if (it == m_blocks.end())
        return false;
    it->inUse = false;
    it->releasedAt = std::chrono::steady_clock::now();
    if (mappedBytes() > m_bound) {
        munmap(it->base, it->capacity);
        m_blocks.erase(it);
        return true;
    }
    keepFreeWithinBound(lock);
    startReaper(lock);
    m_wake.notify_all();
    return true;
}

void MagickMemoryPool::setBound(std::size_t bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bound = bound;
    if (mappedBytes() > m_bound)
        unmapFreeBlocks(lock, false, m_bound);
}

void MagickMemoryPool::setFreeBound(std::size_t bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_freeBound = bytes;
    keepFreeWithinBound(lock);
}

std::size_t MagickMemoryPool::freeBound() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_freeBound;
}

void MagickMemoryPool::keepFreeWithinBound(std::unique_lock<std::mutex>&)
{
    std::size_t freeBytes = 0;
    for (Block const& block : m_blocks) {
        if (!block.inUse)
            freeBytes += block.capacity;
    }
    while (freeBytes > m_freeBound) {
        auto oldest = m_blocks.end();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            if (!it->inUse && (oldest == m_blocks.end() || it->releasedAt < oldest->releasedAt))
                oldest = it;
        }
        if (oldest == m_blocks.end())
            return;
        freeBytes -= oldest->capacity;
        munmap(oldest->base, oldest->capacity);
        m_blocks.erase(oldest);
    }
}

void MagickMemoryPool::setIdleTime(std::chrono::milliseconds idleTime)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idleTime = idleTime;
    }
    m_wake.notify_all();
}

std::size_t MagickMemoryPool::bound() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_bound;
}

void MagickMemoryPool::trim()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    unmapFreeBlocks(lock, false, 0);
}

void MagickMemoryPool::trimFree(std::size_t keepBytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::size_t bound = m_freeBound;
    m_freeBound = keepBytes;
    keepFreeWithinBound(lock);
    m_freeBound = bound;
}

MagickMemoryPool::SetAside MagickMemoryPool::setAside(std::size_t size)
{
    SetAside aside;
    if (size < MinimumBlockSize)
        return aside;
    std::unique_lock<std::mutex> lock(m_mutex);
    Block* best = nullptr;
    for (Block& block : m_blocks) {
        if (!block.inUse && fits(block.capacity, size) && (!best || block.capacity < best->capacity))
            best = &block;
    }
    if (!best)
        return aside;
    best->inUse = true;
    if (best->used)
        ++m_reuses;
    best->used = true;
    aside.m_pool = this;
    aside.m_base = best->base;
    aside.m_capacity = best->capacity;
    return aside;
}

MagickMemoryPool::SetAside::SetAside(SetAside&& other) noexcept
    : m_pool(other.m_pool), m_base(other.m_base), m_capacity(other.m_capacity)
{
    other.m_base = nullptr;
}

MagickMemoryPool::SetAside& MagickMemoryPool::SetAside::operator=(SetAside&& other) noexcept
{
    if (this != &other) {
        reset();
        m_pool = other.m_pool;
        m_base = other.m_base;
        m_capacity = other.m_capacity;
        other.m_base = nullptr;
    }
    return *this;
}

MagickMemoryPool::SetAside::~SetAside()
{
    reset();
}

void MagickMemoryPool::SetAside::reset()
{
    if (m_base)
        m_pool->release(m_base);
    m_base = nullptr;
}

MagickMemoryPool::Offer::Offer(SetAside& block) : m_previous(offered)
{
    offered = &block;
}

MagickMemoryPool::Offer::~Offer()
{
    offered = m_previous;
}

MagickMemoryPool::Statistics MagickMemoryPool::statistics() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Statistics statistics;
    for (Block const& block : m_blocks) {
        statistics.mappedBytes += block.capacity;
        ++statistics.blocks;
        if (block.inUse)
            ++statistics.blocksInUse;
        else
            statistics.freeBytes += block.capacity;
    }
    statistics.reuses = m_reuses;
    return statistics;
}

std::size_t MagickMemoryPool::mappedBytes() const
{
    std::size_t bytes = 0;
    for (Block const& block : m_blocks)
        bytes += block.capacity;
    return bytes;
}

// Unmaps free blocks (only those idle long enough when `onlyIdle`) until at
// most `keepBytes` stay mapped.
void MagickMemoryPool::unmapFreeBlocks(std::unique_lock<std::mutex>&, bool onlyIdle, std::size_t keepBytes)
{
    auto const now = std::chrono::steady_clock::now();
    for (auto it = m_blocks.begin(); it != m_blocks.end() && mappedBytes() > keepBytes;) {
        if (!it->inUse && (!onlyIdle || now - it->releasedAt >= m_idleTime)) {
            munmap(it->base, it->capacity);
            it = m_blocks.erase(it);
        } else {
            ++it;
        }
    }
}

void MagickMemoryPool::startReaper(std::unique_lock<std::mutex>&)
{
    if (!m_reaper.joinable() && !m_stopping)
        m_reaper = std::thread([this] { reap(); });
}

// Gives free blocks back once they have been idle for the idle time; sleeps
// while there is nothing to give back.
void MagickMemoryPool::reap()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        auto oldest = std::chrono::steady_clock::time_point::max();
        for (Block const& block : m_blocks) {
            if (!block.inUse)
                oldest = std::min(oldest, block.releasedAt);
        }
        if (oldest == std::chrono::steady_clock::time_point::max()) {
            m_wake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() - oldest >= m_idleTime) {
            unmapFreeBlocks(lock, true, 0);
            continue;
        }
        m_wake.wait_until(lock, oldest + m_idleTime);
    }
}
