// No allocation during a frame once the render list has its slots: this
// binary replaces the global operator new and counts while a flag is set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "render/frame/frame.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"
#include "support/raster_frame.h"
#include "support/tempdir.h"
#include "tools/render_scenes.h"

namespace {
// Set only around the measured frames; atomic, like the counter, so that allocations made on
// several threads at once are counted without a data race.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Serves both throwing forms. malloc(0) may return null, which would be taken here for exhausted
// memory, so a request for 0 bytes asks for 1.
void* counted(std::size_t n) {
    if (counting) allocations++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
// Doesn't go through counted: its bad_alloc would leave a noexcept function and end the program,
// where callers expect null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (counting) allocations++;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (counting) allocations++;
    return std::malloc(n ? n : 1);
}
// The replaced forms of new take their memory from malloc, so each delete must hand it to free;
// the sized forms need no size for that.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace fs = std::filesystem;
using namespace kmx;

namespace {

TEST(FrameAllocation, NoneOnceTheListHasItsSlots) {
    const std::string dir = test::make_temp_dir("kmx-alloc-");
    ASSERT_FALSE(dir.empty());
    test::TestFrame fb(160, 120);
    // Groups (the crossing objects), a texture map and a transparent sphere.
    for (const char* name : {"crossing", "quad", "sphere"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::writereferencescene(dir, name));
        // Drops the previous scene and its list, so each scene starts with no slots.
        deletefilestruct();
        deleterenlstruct();
        openpath = dir + "/";
        ASSERT_EQ(readfile((dir + "/" + name + ".kmx").c_str()), kReadOk) << readerrorline();
        render(nullptr);                // creates the list's slots
        CamRotRate = 7;
        allocations = 0;
        counting = true;
        for (int i = 0; i < 5; i++) {
            rotatecam();
            render(nullptr);
        }
        // Cleared before the checks, as a failing one allocates for its message.
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        // With an empty list, a count of 0 would prove nothing.
        EXPECT_NE(reapbase, nullptr);
    }
    deletefilestruct();
    deleterenlstruct();
    fs::remove_all(dir);
}

}  // namespace
