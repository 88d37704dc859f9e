# kmx_module(NAME DIR [DEPS...] [EXCLUDE FILES...] [OBJECT SOURCES FILES...]):
# a static library of DIR/*.cpp (not its subfolders; DIR/main holds program
# entry points) less the files named after EXCLUDE. With OBJECT, an object
# library of the files named after SOURCES alone: a program that links it
# gets every one of its objects, whatever the order of the libraries (a
# platform backend, which the core calls into). The source root is the
# include root, so headers are included as "scene/model.h".
function(kmx_module name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "OBJECT" "" "EXCLUDE;SOURCES")
  if(arg_OBJECT)
    list(TRANSFORM arg_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/${dir}/ OUTPUT_VARIABLE srcs)
    add_library(${name} OBJECT ${srcs})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    foreach(f IN LISTS arg_EXCLUDE)
      list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${dir}/${f})
    endforeach()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(arg_UNPARSED_ARGUMENTS)
    target_link_libraries(${name} PUBLIC ${arg_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# kmx_program(NAME SOURCE LIB): a program of one source file.
function(kmx_program name src lib)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${src})
  target_link_libraries(${name} PRIVATE ${lib})
endfunction()

# kmx_test_program(NAME LIB SOURCES...): a GoogleTest program of SOURCES
# linked with LIB; tests include from tests/ ("support/tempdir.h") and find
# the sources and the build through KMX_SOURCE_DIR and KMX_BINARY_DIR.
function(kmx_test_program tname lib)
  add_executable(${tname} ${ARGN})
  target_link_libraries(${tname} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${tname} PRIVATE
    KMX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KMX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# kmx_tests(DIR LIB): one GoogleTest binary per source folder, from
# tests/DIR/*.cpp. Test names carry the folder so ctest -R selects a stage.
# Tests whose name contains "Gui" get the label gui (they need a display).
function(kmx_tests dir lib)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${dir}")
  kmx_test_program(${tname} ${lib} ${srcs})
  gtest_discover_tests(${tname} TEST_PREFIX "${dir}/" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KMX_SOURCE_DIR=${CMAKE_SOURCE_DIR};KMX_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # Discovered names exist only when ctest runs, so the label is given then.
  # GUI tests share one display: never two at once.
  set(labels ${CMAKE_BINARY_DIR}/${tname}_gui_labels.cmake)
  file(WRITE ${labels}
    "foreach(t IN LISTS ${tname}_TESTS)\n"
    "  if(t MATCHES \"Gui\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES LABELS gui RESOURCE_LOCK display)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endfunction()
