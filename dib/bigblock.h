// bigblock.h -- memory for the blocks of megabytes a saver frame goes
// through every time: the frame, the transparency marks, the panorama, the
// window's screen. Where the system gives 2 MiB pages on request (Linux's
// transparent huge pages) such a block asks for them: with 4 KiB pages a
// frame's walk over them costs a page-table lookup every 4 KiB (the rows
// copied out of a wide panorama each start on a page of their own), and
// that showed as a tenth of the saver's time. Elsewhere, and for small
// blocks, plain malloc. Header only: the renderer and the platform layer
// both use it and neither depends on the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kmx {

// Blocks from this size on take whole 2 MiB pages.
constexpr size_t kBigBlockPage = size_t(2) << 20;
constexpr size_t kBigBlockFrom = size_t(1) << 20;

// n bytes, uninitialised; null when memory runs out. Free with bigblock_free.
inline void* bigblock_alloc(size_t n) {
#if defined(__linux__)
    if (n >= kBigBlockFrom) {
        const size_t whole = (n + kBigBlockPage - 1) / kBigBlockPage * kBigBlockPage;
        void* p = std::aligned_alloc(kBigBlockPage, whole);
        if (p) madvise(p, whole, MADV_HUGEPAGE);    // a refusal leaves 4 KiB pages, no fault
        return p;
    }
#endif
    return std::malloc(n ? n : 1);
}

inline void bigblock_free(void* p) { std::free(p); }

// For std::vector: a vector of bytes in such a block.
template <class T>
struct BigBlockAllocator {
    using value_type = T;
    BigBlockAllocator() = default;
    template <class U>
    BigBlockAllocator(const BigBlockAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = bigblock_alloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { bigblock_free(p); }
    template <class U>
    bool operator==(const BigBlockAllocator<U>&) const { return true; }
};

}  // namespace kmx
