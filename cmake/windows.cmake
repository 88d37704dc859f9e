# The Windows build: the renderer above, the Win32 platform backend and the
# four programs, every one linked statically. Tests run under Wine, one ctest
# test per test program (each Wine start costs about a second).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(KMX_TESTS)
  enable_testing()
  # Debian ships GoogleTest as sources: build them with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Every test runs in the one prefix made fresh by the fixture test
  # wine/prefix; the short C:\t keeps test paths inside the scene format's
  # 64-character file names.
  set(KMX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KMX_WINE_ENV "WINEPREFIX=${KMX_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine/prefix COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine_prefix.sh ${KMX_WINEPREFIX} ${KMX_WINE})
  set_tests_properties(wine/prefix PROPERTIES FIXTURES_SETUP wine)

  # kmx_wine_tests(DIR LIB): tests/DIR/*.cpp as one program, run under Wine.
  function(kmx_wine_tests dir lib)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    # Tests that start the Linux programs or need X have Windows ones of their own.
    list(FILTER srcs EXCLUDE REGEX "/(info_test|.*gui.*|xwindow_test|sdl_timer_test)\\.cpp$")
    if(NOT srcs)
      return()
    endif()
    string(REPLACE "/" "_" tname "test_${dir}")
    kmx_test_program(${tname} ${lib} ${srcs})
    add_test(NAME ${dir} COMMAND ${tname})
    set_tests_properties(${dir} PROPERTIES
      ENVIRONMENT "KMX_SOURCE_DIR=${CMAKE_SOURCE_DIR};KMX_BINARY_DIR=${CMAKE_BINARY_DIR};${KMX_WINE_ENV}"
      FIXTURES_REQUIRED wine)
  endfunction()

  kmx_wine_tests(dib              kmx_dib)
  kmx_wine_tests(scene            kmx_scene)
  kmx_wine_tests(render/math      kmx_math)
  kmx_wine_tests(render/raster    kmx_raster)
  kmx_wine_tests(render/clip      kmx_clip)
  kmx_wine_tests(render/list      kmx_list)
  kmx_wine_tests(render/frame     kmx_renderer)
endif()
