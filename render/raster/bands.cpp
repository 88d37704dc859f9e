// bands.cpp -- recording of rasterizer calls and their band-parallel replay.
//
// While the frame renderer prepares triangles on the calling thread, helper
// threads already draw the calls recorded so far, each only the rows of its
// bands: a pipeline whose length is the longer of the preparation and one
// helper's share of the pixels. Each helper draws the calls in their order,
// so every pixel sees the one-thread sequence of writes.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/raster/raster.h"
#include "render/raster/scan.h"

namespace kmx {

namespace {

// The material state members read; kept once per change.
struct State {
    uint8_t r, g, b, mark;
    int shift;
    litea *lt, *tr, *tg, *tb;
    hilitea* ht;
    textia* ti;
    texta* ta;
    const smooth_table* st;
    bool operator==(const State&) const = default;
};

// One member call, small so that the record of a large model stays in the
// caches: positions, shades and highlights in 16 bits (the contract keeps
// them below 32768), the texture coordinates only for the members that read
// them, with every other input.
struct Call {
    void (*member)();
    const State* state;
    const int* wide;                    // the 18 inputs, or null
    int16_t ymin, ymax;
    int16_t v[12];                      // x1 y1 x2 y2 x3 y3 n1 n2 n3 h1 h2 h3
};

// A list that grows in fixed chunks, so that what was written stays in place
// while helper threads read it. Chunks are kept from frame to frame.
template <class T, int kChunk = 4096, int kSlots = 2048>
struct Chunked {
    std::array<std::unique_ptr<T[]>, kSlots> chunks;
    size_t n = 0;
    T* push() {
        if (n == size_t(kChunk) * kSlots) return nullptr;
        std::unique_ptr<T[]>& c = chunks[n / kChunk];
        if (!c) c.reset(new T[kChunk]);
        return &c[n++ % kChunk];
    }
    const T& operator[](size_t i) const { return chunks[i / kChunk][i % kChunk]; }
};

Chunked<Call>* g_calls;
Chunked<State, 256>* g_states;
Chunked<std::array<int, 18>, 1024>* g_wide;
const State* g_last = nullptr;
// The calls the helpers may draw, with kClosed once no more will come.
// Helpers that have drawn them all sleep on it until it changes.
constexpr uint32_t kClosed = 0x80000000u;
std::atomic<uint32_t> g_published{0};

// Waiting for the next publication. mingw-w64's C++ library waits on an
// atomic without a futex and can miss the wake-up (its helpers then wait
// for ever): there a mutex and a condition variable carry it.
#ifdef _WIN32
std::mutex g_published_mu;
std::condition_variable g_published_cv;
void wait_published(uint32_t seen) {
    std::unique_lock<std::mutex> lock(g_published_mu);
    g_published_cv.wait(lock, [seen] { return g_published.load(std::memory_order_acquire) != seen; });
}
void notify_published() {
    { std::lock_guard<std::mutex> lock(g_published_mu); }
    g_published_cv.notify_all();
}
#else
void wait_published(uint32_t seen) { g_published.wait(seen, std::memory_order_acquire); }
void notify_published() { g_published.notify_all(); }
#endif
bool g_active = false;                  // helpers drawing, not yet waited for

void put(const Call& c) {
    const State& s = *c.state;
    pred = s.r, pgreen = s.g, pblue = s.b, trctr = s.mark, attf = s.shift;
    ptl = s.lt, ptr = s.tr, ptg = s.tg, ptb = s.tb, pth = s.ht, pti = s.ti, pta = s.ta, pts = s.st;
    if (c.wide) {
        const int* w = c.wide;
        x1 = w[0], y1 = w[1], x2 = w[2], y2 = w[3], x3 = w[4], y3 = w[5];
        n1 = w[6], n2 = w[7], n3 = w[8], h1 = w[9], h2 = w[10], h3 = w[11];
        tx1 = w[12], ty1 = w[13], tx2 = w[14], ty2 = w[15], tx3 = w[16], ty3 = w[17];
        return;
    }
    x1 = c.v[0], y1 = c.v[1], x2 = c.v[2], y2 = c.v[3], x3 = c.v[4], y3 = c.v[5];
    n1 = c.v[6], n2 = c.v[7], n3 = c.v[8], h1 = c.v[9], h2 = c.v[10], h3 = c.v[11];
}

// Does row range [lo, hi] meet a band of this thread?
bool meets(int lo, int hi) {
    int a = lo / kBandRows, b = hi / kBandRows;
    if (b - a + 1 >= band_count) return true;
    for (int k = a; k <= b; k++)
        if (band_mine[k]) return true;
    return false;
}

// Draws band set `index` of `count`, following the record as it grows.
void drawbands(int index, int count) {
    band_index = index, band_count = count;
    for (int k = 0; k < kMaxFrameSide / kBandRows; k++) band_mine[k] = k % count == index;
    size_t i = 0;
    uint32_t seen = g_published.load(std::memory_order_acquire);
    for (;;) {
        const size_t end = seen & ~kClosed;
        for (; i < end; i++) {
            const Call& c = (*g_calls)[i];
            if (meets(c.ymin, c.ymax)) {
                put(c);
                c.member();
            }
        }
        if (seen & kClosed) break;
        wait_published(seen);
        seen = g_published.load(std::memory_order_acquire);
    }
    band_index = 0, band_count = 1;
}

// Helper threads, started on first use and kept.
struct Pool {
    std::mutex mu;
    std::condition_variable go, done;
    int started = 0;
    unsigned long round = 0;
    int count = 0, pending = 0;

    void start(int threads) {
        std::unique_lock<std::mutex> lock(mu);
        for (; started < threads; started++) {
            const int index = started;
            std::thread([this, index] { work(index); }).detach();
        }
        count = threads;
        pending = threads;
        ++round;
        go.notify_all();
    }
    void finish() {
        std::unique_lock<std::mutex> lock(mu);
        done.wait(lock, [this] { return pending == 0; });
    }
    void work(int index) {
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            go.wait(lock, [&] { return round != seen; });
            seen = round;
            const int n = count;
            if (index >= n) continue;
            lock.unlock();
            drawbands(index, n);
            lock.lock();
            if (--pending == 0) done.notify_one();
        }
    }
};

Pool& pool() {
    static Pool* p = new Pool;          // never destroyed: its threads wait on it until exit
    return *p;
}

void publish(uint32_t closed = 0) {
    g_published.store(uint32_t(g_calls->n) | closed, std::memory_order_release);
    notify_published();
}

// Lets the helpers draw what is recorded and waits for them.
void close() {
    scan::recording = false;
    if (!g_active) return;
    publish(kClosed);
    pool().finish();
    g_active = false;
}

}  // namespace

namespace scan {

thread_local constinit bool recording = false;

bool record(void (*member)(), bool texture) {
    // A full record: the helpers draw it, and the rest of the frame is drawn
    // here, after it.
    const bool full = g_calls->n == g_calls->chunks.size() * 4096 || g_states->n == g_states->chunks.size() * 256 ||
                      g_wide->n == g_wide->chunks.size() * 1024;
    if (full) {
        close();
        return false;
    }
    const State s{pred, pgreen, pblue, trctr, attf, ptl, ptr, ptg, ptb, pth, pti, pta, pts};
    if (!g_last || !(*g_last == s)) {
        State* ns = g_states->push();
        *ns = s;
        g_last = ns;
    }
    Call* c = g_calls->push();
    c->member = member;
    c->state = g_last;
    c->ymin = int16_t(std::min({y1, y2, y3}));
    c->ymax = int16_t(std::max({y1, y2, y3}));
    const int v[18] = {x1, y1, x2, y2, x3, y3, n1, n2, n3, h1, h2, h3, tx1, ty1, tx2, ty2, tx3, ty3};
    bool fits = !texture;
    for (int k = 0; k < 12 && fits; k++) fits = v[k] >= -32768 && v[k] <= 32767;
    c->wide = nullptr;
    if (fits) {
        for (int k = 0; k < 12; k++) c->v[k] = int16_t(v[k]);
    } else {
        std::array<int, 18>* w = g_wide->push();
        std::copy(v, v + 18, w->begin());
        c->wide = w->data();
    }
    if ((g_calls->n & 8191) == 0) publish();
    return true;
}

}  // namespace scan

void raster_record(int threads) {
    if (threads <= 1) {
        close();
        return;
    }
    close();
    if (!g_calls) {
        g_calls = new Chunked<Call>;
        g_states = new Chunked<State, 256>;
        g_wide = new Chunked<std::array<int, 18>, 1024>;
    }
    g_calls->n = g_states->n = g_wide->n = 0;
    g_last = nullptr;
    g_published.store(0, std::memory_order_relaxed);
    scan::recording = true;
    g_active = true;
    pool().start(threads);
}

}  // namespace kmx
