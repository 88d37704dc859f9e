// shell_fixture.h -- the shell on the headless backend, one fresh start per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "scene/model.h"
#include "support/tempdir.h"
#include "support/env.h"

namespace kmx::test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KALMIRAX_WINDIR", dir.path().c_str(), 1);
        fresh();
    }
    void TearDown() override {
        end();
        unsetenv("KALMIRAX_WINDIR");
    }
    // A new process, as far as the shell can tell: for each case of a table.
    void fresh() {
        end();
        app_reset();
        playlist_reset();
        ASSERT_TRUE(plat::start(plat::Backend::Headless));
        plat::testing::set_screen_size(640, 480);
    }
    void end() {
        plat::shutdown();                   // releases the frame surface and the palette
        hdcImage = nullptr;
        hpalApp = nullptr;
        app_release_transa();
        deletefilestruct();
    }
    void write_ini(const std::string& text) { std::ofstream(dir.file("KALMIRAX.INI"), std::ios::binary) << text; }

    // What a scene switch leaves for the rebuild: the new size, then the
    // size message.
    void rebuild(int w, int h, int mode = 3) {
        amode = mode;
        picw = w;
        pich = h;
        plat::post_message(hwndApp, plat::Msg::Size);
        plat::testing::pump();
    }
    bool ended() const { return plat::testing::process_ended(); }

    TempDir dir;
};

}  // namespace kmx::test
