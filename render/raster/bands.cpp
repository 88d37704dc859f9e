// bands.cpp -- recording of rasterizer calls and their band-parallel replay.
//
// While the frame renderer prepares triangles on the calling thread, helper
// threads already draw the calls recorded so far, each only the rows of its
// bands: a pipeline whose length is the longer of the preparation and one
// helper's share of the pixels. Each call is filed, as it is recorded, for
// the helpers whose bands it meets, so a helper reads only its own calls.
// A large entry's view order is cut into stretches that the calling thread
// and the helpers prepare at once (a helper when it has nothing to draw),
// each into a segment of the record of its own; the segments are drawn in
// order. Each helper draws the calls in their order, so every pixel sees
// the one-thread sequence of writes.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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
    const transparent_table* tt;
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
template <class T, int kChunk, int kSlots>
// The writer keeps its place in the current chunk, so that a push is a
// compare and an increment.
struct Chunked {
    static constexpr size_t kCapacity = size_t(kChunk) * kSlots;
    std::array<std::unique_ptr<T[]>, kSlots> chunks;
    size_t n = 0;
    T *at = nullptr, *stop = nullptr;   // the writer's place, the end of its chunk
    bool full() const { return n == kCapacity; }
    void clear() { n = 0, at = stop = nullptr; }
    T* push() {
        if (at == stop) [[unlikely]] {
            std::unique_ptr<T[]>& c = chunks[n / kChunk];
            if (!c) c.reset(new T[kChunk]);
            at = c.get(), stop = at + kChunk;
        }
        n++;
        return at++;
    }
    const T& operator[](size_t i) const { return chunks[i / kChunk][i % kChunk]; }
};

// The calls of an arena that one helper draws, by their number in the
// arena's list: each call goes to the bin of every helper that owns one of
// its rows' bands, so a helper reads only what it draws (with many helpers
// and small triangles, reading every call and skipping most of them cost
// each helper more than its drawing). Its chunk table is made on first use:
// a helper whose bands an arena never meets costs that arena nothing.
// A line of its own: the arena's thread pushes into every helper's bin
// while each helper reads its own, and two bins in a line made every push
// pull the line away from a reader.
struct alignas(64) Bin {
    static constexpr int kChunk = 4096, kSlots = 2048;     // as many as the calls
    std::unique_ptr<std::unique_ptr<uint32_t[]>[]> chunks;
    size_t n = 0;
    uint32_t *at = nullptr, *stop = nullptr;
    void clear() { n = 0, at = stop = nullptr; }
    void push(uint32_t v) {
        if (at == stop) [[unlikely]] {
            if (!chunks) chunks.reset(new std::unique_ptr<uint32_t[]>[kSlots]);
            std::unique_ptr<uint32_t[]>& c = chunks[n / kChunk];
            if (!c) c.reset(new uint32_t[kChunk]);
            at = c.get(), stop = at + kChunk;
        }
        n++;
        *at++ = v;
    }
    uint32_t operator[](size_t i) const { return chunks[i / kChunk][i % kChunk]; }
};

constexpr int kBands = kMaxFrameSide / kBandRows;

// What one thread records into in a frame: the calling thread's, and each
// helper's for the stretches it prepares.
struct Arena {
    Chunked<Call, 4096, 2048> calls;
    Chunked<State, 256, 2048> states;
    Chunked<std::array<int, 18>, 1024, 8192> wide;
    std::vector<Bin> bins;              // one per helper of the frame
    int helpers = 0;
    const State* last = nullptr;
    // What drawing the calls costs in each band, roughly (a call and each
    // of its rows there): the next frame's bands are shared out by it.
    uint32_t cost[kBands] = {};
    void clear(int count) {
        helpers = count;
        std::fill(std::begin(cost), std::end(cost), 0u);
        calls.clear(), states.clear(), wide.clear(), last = nullptr;
        if (bins.size() < size_t(count)) bins.resize(size_t(count));
        for (Bin& b : bins) b.clear();
    }
};

// A clipped triangle gives at most two pieces per side plane, so a prepared
// triangle makes at most 16 calls; each stretch at most two material states
// (the entry's, then the unlit shift its first unlit triangle sets).
constexpr size_t kCallsPerTriangle = 16;
constexpr size_t kStatesPerStretch = 2;

// The record is a sequence of segments drawn one after the other: runs of
// calls of one arena. The calling thread records into one until an entry is
// split; its stretches then go into segments of their own, in order, and the
// calling thread goes on in a new one after them.
constexpr uint32_t kClosed = 0x80000000u;       // no more calls will come
constexpr uint32_t kStarted = 0x40000000u;      // arena and begin are set
constexpr uint32_t kCount = kStarted - 1;
struct Segment {
    const Arena* arena;
    size_t begin;
    std::atomic<uint32_t> end{0};       // calls begin..begin+count drawable, with the flags
};
constexpr uint32_t kMaxSegments = 1u << 14;
// A segment's share of one helper's bin: entries begin..begin+count of the
// arena's bin, the count published before the segment's end.
struct SegmentBin {
    uint32_t begin;
    std::atomic<uint32_t> count;
};
// Made for blocks of segments as they are first used, as wide as the
// frame's helpers.
constexpr uint32_t kSegmentBlock = 256;
// A stretch is this share of what is left of a split, per thread.
constexpr int kStretchesPerThread = 2;
constexpr size_t kPublishEvery = 512;

// One stretch of a split entry, for a thread that takes it.
struct Task {
    int begin, end;
    uint32_t segment;
};

struct Record {
    std::vector<std::unique_ptr<Arena>> arenas;     // [0] the calling thread's, [1 + i] helper i's
    std::unique_ptr<Segment[]> segments{new Segment[kMaxSegments]};
    std::unique_ptr<SegmentBin[]> segbins[kMaxSegments / kSegmentBlock];
    int binwidth = 0;                               // helpers the blocks were made for
    uint32_t nsegments = 0;                         // calling thread's count
    std::atomic<uint32_t> published{0};             // segments helpers may look at, kClosed at the end
    // The current split: its tasks (taken by number, count << 32 | next), the
    // preparation and the material state it starts from, and what is left.
    std::vector<Task> tasks;
    std::vector<int> cuts;                          // its stretches' bounds
    std::atomic<uint64_t> claim{0};
    std::atomic<int> left{0};
    void (*prep)(void*, int, int) = nullptr;
    void* ctx = nullptr;
    State state{};
    int helpers = 0;
    int costrows = -1;                              // pich of the costs the arenas hold
    std::vector<uint64_t> dealt, runs;              // shareout's sums per helper, kept between frames
    size_t split = 0;                               // triangles split this frame
    size_t stretches = 0;
};
Record* g_rec;

// Bins for segments below `end`, made before the segments are given out.
void reservebins(uint32_t end) {
    Record& r = *g_rec;
    for (uint32_t b = 0; b * kSegmentBlock < end; b++)
        if (!r.segbins[b]) r.segbins[b].reset(new SegmentBin[size_t(kSegmentBlock) * size_t(r.binwidth)]);
}

SegmentBin* segbins(const Segment& s) {
    Record& r = *g_rec;
    const uint32_t k = uint32_t(&s - r.segments.get());
    std::unique_ptr<SegmentBin[]>& b = r.segbins[k / kSegmentBlock];
    return b.get() + size_t(k % kSegmentBlock) * size_t(r.binwidth);
}
thread_local Arena* t_arena;            // where this thread records
thread_local Segment* t_segment;

// Every change a waiting thread may wait for (a publication, a split, its
// end) bumps the generation; waiters sleep until it moves. mingw-w64's C++
// library waits on an atomic without a futex and can miss the wake-up (its
// helpers then wait for ever): there a mutex and a condition variable carry
// it.
std::atomic<uint32_t> g_generation{0};
constexpr int kSpin = 4000;
constexpr std::chrono::microseconds kFinishSpin{2000};
inline void spinpause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
#ifdef _WIN32
std::mutex g_generation_mu;
std::condition_variable g_generation_cv;
void wait_change(uint32_t seen) {
    std::unique_lock<std::mutex> lock(g_generation_mu);
    g_generation_cv.wait(lock, [seen] { return g_generation.load(std::memory_order_acquire) != seen; });
}
void bump() {
    { std::lock_guard<std::mutex> lock(g_generation_mu); g_generation.fetch_add(1, std::memory_order_release); }
    g_generation_cv.notify_all();
}
#else
void wait_change(uint32_t seen) {
    // A short spin first: the next publication is usually microseconds
    // away, and waking a sleeper costs the publisher more than the spin.
    for (int i = 0; i < kSpin; i++) {
        if (g_generation.load(std::memory_order_acquire) != seen) return;
        spinpause();
    }
    g_generation.wait(seen, std::memory_order_acquire);
}
void bump() {
    g_generation.fetch_add(1, std::memory_order_release);
    g_generation.notify_all();
}
#endif
bool g_active = false;                  // helpers drawing, not yet waited for

void startsegment(Segment& s) {
    s.arena = t_arena;
    s.begin = t_arena->calls.n;
    SegmentBin* sb = segbins(s);
    for (int h = 0; h < g_rec->helpers; h++) {
        sb[h].begin = uint32_t(t_arena->bins[size_t(h)].n);
        sb[h].count.store(0, std::memory_order_relaxed);
    }
    t_segment = &s;
    s.end.store(kStarted, std::memory_order_release);
}

void publish(Segment& s, uint32_t closed = 0) {
    SegmentBin* sb = segbins(s);
    for (int h = 0; h < g_rec->helpers; h++)
        sb[h].count.store(uint32_t(s.arena->bins[size_t(h)].n - sb[h].begin), std::memory_order_release);
    s.end.store(uint32_t(s.arena->calls.n - s.begin) | kStarted | closed, std::memory_order_release);
    bump();
}

void applystate(const State& s) {
    pred = s.r, pgreen = s.g, pblue = s.b, trctr = s.mark, attf = s.shift;
    ptl = s.lt, ptr = s.tr, ptg = s.tg, ptb = s.tb, pth = s.ht, pti = s.ti, pta = s.ta, pts = s.st, ptt = s.tt;
}

State currentstate() { return State{pred, pgreen, pblue, trctr, attf, ptl, ptr, ptg, ptb, pth, pti, pta, pts, ptt}; }

// The material state this thread last set from the record: calls in a row
// share one, and setting it is a dozen stores. Forgotten when the thread
// prepares a stretch (which sets its own) and at each frame's start (the
// states' storage is used again).
thread_local const State* t_applied = nullptr;

void put(const Call& c) {
    if (c.state != t_applied) applystate(*c.state), t_applied = c.state;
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

// Band k is helper g_owner[k]'s: k % helpers when nothing is known of the
// frame, else runs of neighbouring bands of about equal cost by the frame
// before (a model small on the screen leaves most bands empty, and bands
// dealt round left some helpers nothing to draw). g_next[k] is the first
// band after k of another helper, or k + 1.
uint16_t g_owner[kBands];
uint16_t g_next[kBands];
bool g_dealt = true;                    // owners k % helpers
// A call's cost in a band against that of one of its rows there.
constexpr uint32_t kCallCost = 4;
// Runs of bands are taken when their busiest helper has at most 4/5 of the
// cost that dealing leaves the busiest.
constexpr uint64_t kRunsGain = 5, kRunsGainOf = 4;

// Files the arena's newest call (rows lo..hi) in the bin of every helper
// that owns one of its bands.
void file(Arena& a, int lo, int hi) {
    const uint32_t call = uint32_t(a.calls.n - 1);
    const int helpers = a.helpers;
    lo = std::max(0, lo), hi = std::max(lo, hi);
    const int k0 = lo / kBandRows, k1 = std::min(hi / kBandRows, kBands - 1);
    // Most of a large model's calls stay within one band.
    if (k0 == k1) [[likely]] {
        a.cost[k0] += kCallCost + uint32_t(hi - lo + 1);
        a.bins[g_owner[k0]].push(call);
        return;
    }
    for (int k = k0; k <= k1; k++)
        a.cost[k] += kCallCost + uint32_t(std::min(hi, k * kBandRows + kBandRows - 1) -
                                          std::max(lo, k * kBandRows) + 1);
    if (!g_dealt) {
        for (int k = k0; k <= k1; k = g_next[k]) a.bins[g_owner[k]].push(call);
        return;
    }
    if (k1 - k0 + 1 >= helpers) {
        for (int h = 0; h < helpers; h++) a.bins[size_t(h)].push(call);
        return;
    }
    for (int k = k0; k <= k1; k++) a.bins[g_owner[k]].push(call);
}

// Prepares a stretch of the current split, if one is left: into a segment of
// its own, from the material state the split started with.
bool runtask() {
    Record& rec = *g_rec;
    uint64_t v = rec.claim.load(std::memory_order_acquire);
    do {
        if (uint32_t(v) >= uint32_t(v >> 32)) return false;
    } while (!rec.claim.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire));
    const Task& t = rec.tasks[uint32_t(v)];
    const bool was = scan::recording;
    Segment* const back = t_segment;
    startsegment(rec.segments[t.segment]);
    applystate(rec.state);
    scan::recording = true;
    rec.prep(rec.ctx, t.begin, t.end);
    t_applied = nullptr;
    scan::recording = was;
    publish(*t_segment, kClosed);
    t_segment = back;
    if (rec.left.fetch_sub(1, std::memory_order_acq_rel) == 1) bump();
    return true;
}

// Draws band set `index` of `count`, following the record as it grows, and
// prepares stretches of split entries whenever it has nothing to draw: the
// frame waits for those. Drawing comes first, so that the drawing goes on
// while the entries are prepared rather than all after the last of them
// (a helper's bands are its own; the preparation is anyone's).
void drawbands(int index, int count) {
    band_index = index, band_count = count;
    for (int k = 0; k < kBands; k++) band_mine[k] = g_owner[k] == index;
    t_arena = g_rec->arenas[size_t(index) + 1].get();
    t_applied = nullptr;
    uint32_t s = 0;
    size_t i = 0;
    for (;;) {
        const uint32_t seen = g_generation.load(std::memory_order_acquire);
        const uint32_t segments = g_rec->published.load(std::memory_order_acquire);
        if (s < (segments & ~kClosed)) {
            const Segment& g = g_rec->segments[s];
            const uint32_t end = g.end.load(std::memory_order_acquire);
            if (end & kStarted) {
                const SegmentBin& sb = segbins(g)[index];
                const size_t n = sb.count.load(std::memory_order_acquire);
                if (i < n) {
                    const Arena& a = *g.arena;
                    const Bin& bin = a.bins[size_t(index)];
                    for (; i < n; i++) {
                        const Call& c = a.calls[bin[sb.begin + i]];
                        put(c);
                        c.member();
                    }
                    continue;
                }
                if (end & kClosed) {
                    s++, i = 0;
                    continue;
                }
            }
        } else if (segments & kClosed) {
            break;
        }
        if (runtask()) continue;
        wait_change(seen);
    }
    band_index = 0, band_count = 1;
}

// Helper threads, started on first use and kept. Between frames that come
// back to back (kmx render) a helper spins a little before it sleeps, and
// so does the calling thread waiting for the last helper: a wake-up through
// the kernel costs more than a small frame's share. A thread that sees the
// change while it spins goes on without the mutex (14 helpers queueing for
// it, one after the other, took longer than a small frame); the mutex and
// the condition variables are only for those that sleep, and only a thread
// that finds a sleeper counted takes it to wake them.
struct Pool {
    std::mutex mu;
    std::condition_variable go, done;
    int started = 0;
    std::atomic<int> count{0};
    std::atomic<unsigned long> round{0};
    std::atomic<int> pending{0};
    // Threads asleep (or about to be) on go, and whether the calling
    // thread sleeps on done: changed under mu, read without it. The
    // sequentially consistent order of a change and the read of the other
    // side (round / pending against these) keeps a wake-up from being lost.
    std::atomic<int> sleepers{0};
    std::atomic<bool> finishing{false};
    // Helpers beyond a frame's count neither spin nor wait for each frame:
    // they are parked until a frame wants more helpers than the last one.
    std::condition_variable park;
    int last = 0;                       // the last frame's count (calling thread)

    void start(int threads) {
        if (started < threads) {
            std::lock_guard<std::mutex> lock(mu);
            for (; started < threads; started++) {
                const int index = started;
                std::thread([this, index] { work(index); }).detach();
            }
        }
        count.store(threads, std::memory_order_relaxed);
        pending.store(threads, std::memory_order_relaxed);
        round.fetch_add(1, std::memory_order_seq_cst);
        if (threads > last) {
            { std::lock_guard<std::mutex> lock(mu); }
            park.notify_all();
        }
        last = threads;
        if (sleepers.load(std::memory_order_seq_cst) > 0) {
            { std::lock_guard<std::mutex> lock(mu); }
            go.notify_all();
        }
    }
    void finish() {
        // The calling thread has nothing else to do, and on a busy machine
        // its wake-up from the condition variable came a millisecond or more
        // after the last helper (the engine on 15 helpers): it spins for up
        // to kFinishSpin before it sleeps.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; pending.load(std::memory_order_acquire) != 0; i++) {
            spinpause();
            if (i % 256 == 0 && std::chrono::steady_clock::now() - start > kFinishSpin) break;
        }
        if (pending.load(std::memory_order_acquire) == 0) return;
        std::unique_lock<std::mutex> lock(mu);
        finishing.store(true, std::memory_order_seq_cst);
        done.wait(lock, [this] { return pending.load(std::memory_order_seq_cst) == 0; });
        finishing.store(false, std::memory_order_relaxed);
    }
    void work(int index) {
        unsigned long seen = 0;
        for (;;) {
            for (int i = 0; i < kSpin && round.load(std::memory_order_acquire) == seen; i++) spinpause();
            if (round.load(std::memory_order_acquire) == seen) {
                std::unique_lock<std::mutex> lock(mu);
                sleepers.fetch_add(1, std::memory_order_seq_cst);
                go.wait(lock, [&] { return round.load(std::memory_order_seq_cst) != seen; });
                sleepers.fetch_sub(1, std::memory_order_relaxed);
            }
            seen = round.load(std::memory_order_acquire);
            int n = count.load(std::memory_order_relaxed);
            if (index >= n) {
                std::unique_lock<std::mutex> lock(mu);
                park.wait(lock, [&] {
                    return round.load(std::memory_order_seq_cst) != seen &&
                           count.load(std::memory_order_seq_cst) > index;
                });
                seen = round.load(std::memory_order_acquire);
                n = count.load(std::memory_order_relaxed);
            }
            drawbands(index, n);
            if (pending.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
                finishing.load(std::memory_order_seq_cst)) {
                { std::lock_guard<std::mutex> lock(mu); }
                done.notify_one();
            }
        }
    }
};

Pool& pool() {
    static Pool* p = new Pool;          // never destroyed: its threads wait on it until exit
    return *p;
}

void publishsegments(uint32_t closed = 0) {
    g_rec->published.store(g_rec->nsegments | closed, std::memory_order_release);
    bump();
}

// Lets the helpers draw what is recorded and waits for them.
void close() {
    scan::recording = false;
    if (!g_active) return;
    publish(*t_segment, kClosed);
    publishsegments(kClosed);
    pool().finish();
    g_active = false;
}

// Whether s is the current material state. Field by field against the
// globals, the differences or-ed without a branch: a State built on the
// stack for a wide compare was stored in small pieces and read back in
// wide ones, and that reload stalled every call.
inline bool iscurrent(const State& s) {
    auto bits = [](const void* a, const void* b) { return uintptr_t(a) ^ uintptr_t(b); };
    const uintptr_t d = uintptr_t(s.r ^ pred) | uintptr_t(s.g ^ pgreen) | uintptr_t(s.b ^ pblue) |
                        uintptr_t(s.mark ^ trctr) | uintptr_t(unsigned(s.shift) ^ unsigned(attf)) |
                        bits(s.lt, ptl) | bits(s.tr, ptr) | bits(s.tg, ptg) | bits(s.tb, ptb) |
                        bits(s.ht, pth) | bits(s.ti, pti) | bits(s.ta, pta) | bits(s.st, pts) |
                        bits(s.tt, ptt);
    return d == 0;
}

// A call of the thread's arena with the current material state; the arena
// has room.
Call* newcall(Arena& a) {
    if (!a.last || !iscurrent(*a.last)) [[unlikely]] {
        State* ns = a.states.push();
        *ns = currentstate();
        a.last = ns;
    }
    Call* c = a.calls.push();
    c->state = a.last;
    return c;
}

// The row fill of the frame, recorded as a call that covers every band.
void (*g_rowfill)(int y);
void fillrows() {
    for (int y = 0; y < pich; y++)
        if (band_mine[y / kBandRows]) g_rowfill(y);
}

// The call of member with inputs v (x1 y1 x2 y2 x3 y3 n1 n2 n3 h1 h2 h3)
// and texture coordinates t (tx1 ty1 tx2 ty2 tx3 ty3, or null: zeros).
bool keep(void (*member)(), bool texture, const int (&v)[12], const int* t) {
    Arena& a = *t_arena;
    // A full record (only the calling thread's can fill: a split never
    // gives out more than every arena holds): the helpers draw it, and the
    // rest of the frame is drawn here, after it.
    if (a.calls.full() || a.states.full() || a.wide.full()) [[unlikely]] {
        close();
        return false;
    }
    Call* c = newcall(a);
    c->member = member;
    c->ymin = int16_t(std::min({v[1], v[3], v[5]}));
    c->ymax = int16_t(std::max({v[1], v[3], v[5]}));
    // Every value in -32768..32767 when none, moved up by 32768, has a bit
    // above the low 16.
    uint32_t above = 0;
    for (int k = 0; k < 12; k++) above |= uint32_t(v[k]) + 32768u;
    if (!texture && above < 65536u) {
        for (int k = 0; k < 12; k++) c->v[k] = int16_t(v[k]);
        c->wide = nullptr;
    } else {
        std::array<int, 18>* w = a.wide.push();
        std::copy(v, v + 12, w->begin());
        for (int k = 0; k < 6; k++) (*w)[12 + size_t(k)] = t ? t[k] : 0;
        c->wide = w->data();
    }
    file(a, c->ymin, c->ymax);
    if (((a.calls.n - t_segment->begin) & (kPublishEvery - 1)) == 0) publish(*t_segment);
    return true;
}

}  // namespace

namespace scan {

thread_local constinit bool recording = false;

bool record(void (*member)(), bool texture) {
    const int v[12] = {x1, y1, x2, y2, x3, y3, n1, n2, n3, h1, h2, h3};
    const int t[6] = {tx1, ty1, tx2, ty2, tx3, ty3};
    return keep(member, texture, v, t);
}

bool record_at(void (*member)(), bool texture, const int* x, const int* y, const int* n,
               const int* h, const int* tx, const int* ty) {
    const int v[12] = {x[0], y[0], x[1], y[1], x[2], y[2], n[0], n[1], n[2], h[0], h[1], h[2]};
    if (!tx || !ty) return keep(member, texture, v, nullptr);
    const int t[6] = {tx[0], ty[0], tx[1], ty[1], tx[2], ty[2]};
    return keep(member, texture, v, t);
}

}  // namespace scan

bool raster_rows(void (*fill)(int y)) {
    if (!scan::recording || !g_active || t_arena != g_rec->arenas[0].get()) return false;
    Arena& a = *t_arena;
    if (a.calls.full() || a.states.full()) return false;
    g_rowfill = fill;
    Call* c = newcall(a);
    c->member = fillrows;
    c->wide = nullptr;
    c->ymin = 0;
    c->ymax = int16_t(std::max(0, pich - 1));
    file(a, c->ymin, c->ymax);
    publish(*t_segment);
    return true;
}

// The bands' owners for a frame on `threads` helpers, by the costs the
// arenas hold from the frame before when it had the same rows: band k goes
// to the helper in whose share of the total cost its middle falls, so each
// helper gets a run of neighbouring bands and about 1/threads of the cost.
// Bands dealt round stay where that gives no helper much more than the runs
// would: a picture spread over the frame is shared evenly by dealing, and
// its drawing follows the record in step on every helper.
void shareout(int threads) {
    Record& rec = *g_rec;
    const int bands = std::min(kBands, (std::max(0, pich) + kBandRows - 1) / kBandRows);
    uint64_t cost[kBands] = {}, total = 0;
    if (rec.costrows == pich)
        for (const auto& a : rec.arenas)
            for (int k = 0; k < bands; k++) cost[k] += a->cost[k];
    for (int k = 0; k < bands; k++) total += cost[k];
    rec.costrows = pich;
    for (int k = 0; k < kBands; k++) g_owner[k] = uint16_t(k % threads), g_next[k] = uint16_t(k + 1);
    g_dealt = true;
    if (total == 0) return;
    std::vector<uint64_t>& dealt = rec.dealt;
    std::vector<uint64_t>& runs = rec.runs;
    dealt.assign(size_t(threads), 0);
    runs.assign(size_t(threads), 0);
    uint16_t owner[kBands];
    uint64_t before = 0;
    for (int k = 0; k < bands; k++) {
        const uint64_t mid = 2 * before + cost[k];           // twice the middle
        owner[k] = uint16_t(std::min<uint64_t>(uint64_t(threads) - 1, mid * uint64_t(threads) / (2 * total)));
        before += cost[k];
        dealt[size_t(k % threads)] += cost[k];
        runs[owner[k]] += cost[k];
    }
    const uint64_t most_dealt = *std::max_element(dealt.begin(), dealt.end());
    const uint64_t most_runs = *std::max_element(runs.begin(), runs.end());
    if (most_runs * kRunsGain >= most_dealt * kRunsGainOf) return;
    g_dealt = false;
    std::copy(owner, owner + bands, g_owner);
    for (int k = bands; k < kBands; k++) g_owner[k] = uint16_t(threads - 1);
    for (int k = kBands - 1; k >= 0; k--)
        g_next[k] = uint16_t(k + 1 < kBands && g_owner[k + 1] == g_owner[k] ? g_next[k + 1] : k + 1);
}

void raster_record(int threads) {
    close();
    if (threads <= 1) return;
    if (!g_rec) g_rec = new Record;
    Record& rec = *g_rec;
    while (rec.arenas.size() < size_t(threads) + 1) rec.arenas.push_back(std::make_unique<Arena>());
    shareout(threads);
    for (auto& a : rec.arenas) a->clear(threads);
    rec.helpers = threads;
    if (rec.binwidth != threads) {
        for (auto& b : rec.segbins) b.reset();
        rec.binwidth = threads;
    }
    rec.split = rec.stretches = 0;
    rec.claim.store(0, std::memory_order_relaxed);
    t_arena = rec.arenas[0].get();
    rec.segments[0].end.store(0, std::memory_order_relaxed);
    rec.nsegments = 1;
    reservebins(1);
    startsegment(rec.segments[0]);
    rec.published.store(1, std::memory_order_relaxed);
    scan::recording = true;
    g_active = true;
    pool().start(threads);
}

// From kmx render --bench on the samples and the benchmark meshes at
// 640x480 .. 1920x1080 on 1 .. 14 helpers: one thread takes about 0.35 ns
// per pixel and 45 ns per triangle, and a frame gains from a helper for
// about every 125 us of that; below four such shares, waking the helpers
// and waiting for the last of them costs what they save.
int raster_threads(int width, int height, long triangles, int cores) {
    const double pixels = double(std::max(0, width)) * double(std::max(0, height));
    const double us = 0.00035 * pixels + 0.045 * double(std::max(0L, triangles));
    const double shares = us / 125.0;
    if (!(shares >= 4.0)) return 1;
    const int bands = (std::max(0, height) + kBandRows - 1) / kBandRows;
    return std::max(1, std::min({int(std::min(shares, 256.0)), cores - 1, bands}));
}

raster_tuner::raster_tuner(int width, int height, long triangles, int cores) {
    const int guess = raster_threads(width, height, triangles, cores);
    const int bands = (std::max(0, height) + kBandRows - 1) / kBandRows;
    const int most = std::max(1, std::min(cores - 1, bands));
    // The guess first: it draws the first frames, and alone when there
    // are fewer frames than a round of trials.
    for (int c : {guess, 1, std::max(1, guess / 2), std::min(most, guess * 2), most})
        if (std::find(candidates_, candidates_ + ncandidates_, c) == candidates_ + ncandidates_)
            candidates_[ncandidates_++] = c;
    count_ = best_ = guess;
    if (ncandidates_ == 1) trial_ = ncandidates_;       // nothing to try
}

void raster_tuner::took(double ms) {
    if (trial_ == ncandidates_) {
        if (++frame_ < kKeepFrames) return;
        trial_ = frame_ = 0;                // a new round of trials
        count_ = candidates_[0];
        return;
    }
    times_[frame_++] = ms;
    if (frame_ < kTrialFrames) return;
    std::sort(times_, times_ + kTrialFrames);
    const double median = times_[kTrialFrames / 2];
    if (trial_ == 0 || median < best_ms_) best_ms_ = median, best_ = candidates_[trial_];
    frame_ = 0;
    if (++trial_ < ncandidates_) {
        count_ = candidates_[trial_];
    } else {
        count_ = best_;
    }
}

void raster_split(int n, int min_stretch, void (*prep)(void* ctx, int begin, int end), void* ctx) {
    Record* rec = g_rec;
    int count = 0;
    if (scan::recording && g_active && t_arena == rec->arenas[0].get() && n > 0) {
        // Stretches that shrink along the order, each a share of what is
        // left: the cost along a view order is uneven and grows towards
        // its end (far back faces, cheap, come first; near front faces
        // last), a thread that is done takes the next one, and the split
        // ends when its last stretch does, so the last ones are short.
        const int least = std::max(1, min_stretch), parts = kStretchesPerThread * (rec->helpers + 1);
        std::vector<int>& cuts = rec->cuts;
        cuts.clear();
        for (int b = 0; b < n;) {
            cuts.push_back(b);
            const int left = n - b;
            int len = std::max(least, left / parts);
            if (left - len < least) len = left;
            b += len;
        }
        cuts.push_back(n);
        count = int(cuts.size()) - 1;
        // Room for what the split may record, in every arena whichever
        // thread takes which stretch.
        const Arena& a = *t_arena;
        const size_t tris = rec->split + size_t(n), st = rec->stretches + size_t(count);
        if (rec->nsegments + uint32_t(count) + 1 > kMaxSegments ||
            a.calls.n + kCallsPerTriangle * tris > a.calls.kCapacity ||
            a.wide.n + kCallsPerTriangle * tris > a.wide.kCapacity ||
            a.states.n + kStatesPerStretch * st > a.states.kCapacity)
            count = 0;
    }
    if (count < 2) {
        prep(ctx, 0, n);
        return;
    }
    Record& r = *rec;
    r.split += size_t(n), r.stretches += size_t(count);
    publish(*t_segment, kClosed);
    const uint32_t first = r.nsegments;
    for (int j = 0; j <= count; j++) r.segments[first + uint32_t(j)].end.store(0, std::memory_order_relaxed);
    r.nsegments += uint32_t(count) + 1;
    reservebins(r.nsegments);
    r.tasks.clear();
    for (int j = 0; j < count; j++)
        r.tasks.push_back(Task{r.cuts[size_t(j)], r.cuts[size_t(j) + 1], first + uint32_t(j)});
    r.prep = prep, r.ctx = ctx;
    r.state = currentstate();
    r.left.store(count, std::memory_order_relaxed);
    r.claim.store(uint64_t(count) << 32, std::memory_order_release);
    publishsegments();
    // Stretches here too, then the wait for those the helpers took.
    while (runtask()) {
    }
    for (;;) {
        const uint32_t seen = g_generation.load(std::memory_order_acquire);
        if (r.left.load(std::memory_order_acquire) == 0) break;
        wait_change(seen);
    }
    startsegment(r.segments[first + uint32_t(count)]);
}

}  // namespace kmx
