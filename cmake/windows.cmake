# The Windows build: the renderer above, the Win32 platform backend and the
# four programs, every one linked statically. Tests run under Wine, one ctest
# test per test program (each Wine start costs about a second).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _USE_MATH_DEFINES)

# stb's PNG writer stands in for libpng, which Debian has for Linux only.
# Only its folder is put on the include path, never the host's /usr/include.
find_path(KMX_STB_DIR stb_image_write.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/stb-include)
file(CREATE_LINK ${KMX_STB_DIR} ${CMAKE_BINARY_DIR}/stb-include/stb SYMBOLIC)
add_library(kmx_stb INTERFACE)
target_include_directories(kmx_stb SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/stb-include)

# The platform core with the Windows program starts and paths
# (win32_system.cpp); the desktop is Win32 windows, dialogs and boxes.
set(desktop_sources win32.cpp win32_dialog.cpp win32_picture.cpp)
target_link_libraries(kmx_io PUBLIC shell32)
kmx_module(kmx_platform     platform       kmx_io Threads::Threads
           EXCLUDE sdl.cpp xwindow.cpp dialog_fltk.cpp picture_fltk.cpp box_child.cpp no_desktop.cpp
                   spawn.cpp paths.cpp ${desktop_sources})
target_link_libraries(kmx_platform PUBLIC user32 gdi32 comdlg32 shell32 advapi32)
kmx_module(kmx_desktop      platform       kmx_platform OBJECT SOURCES ${desktop_sources})
kmx_module(kmx_no_desktop   platform       kmx_platform OBJECT SOURCES no_desktop.cpp)

kmx_module(kmx_app          app            kmx_anim kmx_renderer kmx_platform)
# No Assimp for Windows: other tools' models are read by the Linux kmx.
kmx_module(kmx_tools        tools          kmx_anim kmx_renderer kmx_platform EXCLUDE import_model.cpp)
target_link_libraries(kmx_tools PUBLIC kmx_stb)
# The XScreenSaver steps are Linux's; Windows gets its own (the registry).
kmx_module(kmx_setup        setup          kmx_platform EXCLUDE hack.cpp)
target_link_libraries(kmx_setup PUBLIC lz32)

# The resources name their files relative to their own folder and data/.
function(kmx_resources target rc)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/${rc})
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/${rc} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/data/kalmirax.ico)
endfunction()
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_SOURCE_DIR}/data")

include(cmake/programs.cmake)
# The saver, the launcher and the installer are GUI programs (no console
# window); kmx is a console tool.
set_target_properties(kalmirax kalmirax-loader kalmirax-setup PROPERTIES WIN32_EXECUTABLE ON)
# The launcher is the file the system starts as the screen saver.
set_target_properties(kalmirax-loader PROPERTIES OUTPUT_NAME kalmirax SUFFIX .scr)
kmx_resources(kalmirax app/main/kalmirax.rc)
kmx_resources(kalmirax-loader loader/kalmirax-scr.rc)
kmx_resources(kalmirax-setup setup/main/setup.rc)

# The samples, compiled by kmx.exe under Wine, and the distribution.
add_subdirectory(${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data)
include(${CMAKE_SOURCE_DIR}/cmake/dist.cmake)

if(KMX_TESTS)
  enable_testing()
  # Debian ships GoogleTest as sources: build them with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Every test runs in the one prefix made fresh by the fixture test, one
  # at a time (Wine programs started together in a young prefix now and then
  # fail to start);
  # wine/prefix, whose temporary folder is the short C:\t: test paths stay
  # inside the scene format's 64-character file names.
  set(KMX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KMX_WINE_ENV "WINEPREFIX=${KMX_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine/prefix COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine_prefix.sh ${KMX_WINEPREFIX} ${KMX_WINE})
  set_tests_properties(wine/prefix PROPERTIES FIXTURES_SETUP wine)

  # kmx_wine_tests(DIR LIB): tests/DIR/*.cpp as one program, run under Wine.
  function(kmx_wine_tests dir lib)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    # Tests that start the Linux programs, need X or test POSIX services
    # (pipes, signals, rlimits, posix_spawn, mscompress) stay Linux's; the
    # Windows ones are win32_*_test.cpp and tests/windows.
    list(FILTER srcs EXCLUDE REGEX "/(info_test|.*gui.*|xwindow_test|sdl_timer_test|files_test|read_test|signals_test|install_test|loader_test|build_compile_test|import_test|limits_test|outputs_test|ini|hack_test|szdd_test|build_quality_test)\\.cpp$")
    if(NOT srcs)
      return()
    endif()
    string(REPLACE "/" "_" tname "test_${dir}")
    kmx_test_program(${tname} ${lib} ${srcs})
    add_test(NAME ${dir} COMMAND ${tname})
    set_tests_properties(${dir} PROPERTIES
      ENVIRONMENT "KMX_SOURCE_DIR=${CMAKE_SOURCE_DIR};KMX_BINARY_DIR=${CMAKE_BINARY_DIR};${KMX_WINE_ENV}"
      FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix)
  endfunction()

  kmx_wine_tests(dib              kmx_dib)
  kmx_wine_tests(scene            kmx_scene)
  kmx_wine_tests(render/math      kmx_math)
  kmx_wine_tests(render/raster    kmx_raster)
  kmx_wine_tests(render/clip      kmx_clip)
  kmx_wine_tests(render/list      kmx_list)
  kmx_wine_tests(render/frame     kmx_renderer)
  kmx_wine_tests(io               kmx_io)
  kmx_wine_tests(platform         kmx_platform)
  target_link_libraries(test_platform PRIVATE kmx_desktop)
  kmx_wine_tests(app              kmx_app)
  target_link_libraries(test_app PRIVATE kmx_desktop kmx_tools)
  kmx_wine_tests(loader           kmx_platform)
  target_link_libraries(test_loader PRIVATE kmx_no_desktop)
  kmx_wine_tests(tools            kmx_tools)
  target_link_libraries(test_tools PRIVATE kmx_no_desktop)

  # The programs for real on the display (scripts/test's Xvfb): installer,
  # saver, preview and settings. preview_host.exe plays the desktop's
  # preview pane.
  add_executable(preview_host ${CMAKE_SOURCE_DIR}/tests/windows/preview_host.cpp)
  set_target_properties(preview_host PROPERTIES WIN32_EXECUTABLE OFF)
  target_link_options(preview_host PRIVATE -municode)
  add_test(NAME windows/gui
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/gui_test.sh ${CMAKE_BINARY_DIR} ${KMX_WINE}
            ${CMAKE_BINARY_DIR}/gui-shots)
  set_tests_properties(windows/gui PROPERTIES
    ENVIRONMENT "${KMX_WINE_ENV}" FIXTURES_REQUIRED wine RESOURCE_LOCK "display;wineprefix" LABELS gui
    SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The byte identity of the frames against the Linux table of hashes; the
  # compiled samples it reads are unpacked at build time (no zlib here).
  kmx_wine_tests(render/frames    kmx_tools)
  target_link_libraries(test_render_frames PRIVATE kmx_no_desktop)
  set(frames_scenes ${CMAKE_BINARY_DIR}/frames-scenes)
  file(MAKE_DIRECTORY ${frames_scenes})
  file(GLOB packed ${CMAKE_SOURCE_DIR}/tests/render/frames/scenes/*.KMX.gz)
  set(unpacked)
  foreach(gz ${packed})
    get_filename_component(n ${gz} NAME)
    string(REGEX REPLACE "\\.gz$" "" n ${n})
    add_custom_command(OUTPUT ${frames_scenes}/${n}
      COMMAND sh -c "gzip -dc \"$0\" > \"$1\"" ${gz} ${frames_scenes}/${n}
      DEPENDS ${gz} VERBATIM)
    list(APPEND unpacked ${frames_scenes}/${n})
  endforeach()
  add_custom_target(frames_scenes DEPENDS ${unpacked})
  add_dependencies(test_render_frames frames_scenes)
  target_compile_definitions(test_render_frames PRIVATE KMX_FRAMES_SCENES="${frames_scenes}")
endif()
