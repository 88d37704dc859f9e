# The distribution folder (${CMAKE_BINARY_DIR}/dist), made by the target
# dist: what kalmirax-setup installs from. Every file but README.TXT is
# stored SZDD-compressed under its name with the last character replaced by
# "_" (kalmira_, 3D.KM_); kalmirax-setup itself stays plain so it can run
# from there.
find_program(KMX_MSCOMPRESS mscompress)
if(NOT KMX_MSCOMPRESS OR NOT TARGET kalmirax OR NOT TARGET kalmirax-loader OR NOT TARGET kalmirax-setup
   OR NOT TARGET kmx_data)
  return()
endif()

set(KMX_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(kmx_dist_outputs)
set(kmx_manifest_files)                 # name=path of every file installed
set(kmx_manifest_deps)

# kmx_dist_pack(SOURCE NAME DEPENDENCY): SOURCE stored as dist/NAME with its
# last character replaced by "_".
function(kmx_dist_pack src name dep)
  string(REGEX REPLACE ".$" "_" packed ${name})
  add_custom_command(OUTPUT ${KMX_DIST_DIR}/${packed}
    COMMAND ${CMAKE_COMMAND} -DSRC=${src} -DOUT=${KMX_DIST_DIR}/${packed}
            -DSTAGE=${CMAKE_BINARY_DIR}/dist-stage -DMSCOMPRESS=${KMX_MSCOMPRESS}
            -P ${CMAKE_SOURCE_DIR}/cmake/dist_pack.cmake
    DEPENDS ${dep} ${src} ${CMAKE_SOURCE_DIR}/cmake/dist_pack.cmake
    COMMENT "Compressing ${name}" VERBATIM)
  set(kmx_dist_outputs ${kmx_dist_outputs} ${KMX_DIST_DIR}/${packed} PARENT_SCOPE)
  set(kmx_manifest_files ${kmx_manifest_files} "${name}=${src}" PARENT_SCOPE)
  set(kmx_manifest_deps ${kmx_manifest_deps} ${dep} ${src} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${KMX_DIST_DIR})
# The programs under the names the installer looks for on each system.
if(WIN32)
  set(kmx_saver_name kalmirax.exe)
  set(kmx_loader_name kalmirax.scr)
  set(kmx_setup_name kalmirax-setup.exe)
else()
  set(kmx_saver_name kalmirax)
  set(kmx_loader_name kalmirax-loader)
  set(kmx_setup_name kalmirax-setup)
endif()
kmx_dist_pack($<TARGET_FILE:kalmirax> ${kmx_saver_name} kalmirax)
kmx_dist_pack($<TARGET_FILE:kalmirax-loader> ${kmx_loader_name} kalmirax-loader)
# Everything data/ builds: the help file, the scenes, BGROUND.BMP and the
# maps the scenes use (the installer puts every bitmap into MAPS).
get_directory_property(kmx_data_files DIRECTORY ${CMAKE_SOURCE_DIR}/data DEFINITION kmx_data_outputs)
foreach(path ${kmx_data_files})
  get_filename_component(f ${path} NAME)
  if(NOT f STREQUAL "README.TXT")
    kmx_dist_pack(${path} ${f} kmx_data)
  endif()
endforeach()

add_custom_command(OUTPUT ${KMX_DIST_DIR}/README.TXT ${KMX_DIST_DIR}/${kmx_setup_name}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/data/README.TXT ${KMX_DIST_DIR}/README.TXT
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kalmirax-setup> ${KMX_DIST_DIR}/${kmx_setup_name}
  DEPENDS kmx_data kalmirax-setup VERBATIM)
list(APPEND kmx_dist_outputs ${KMX_DIST_DIR}/README.TXT ${KMX_DIST_DIR}/${kmx_setup_name})
list(APPEND kmx_manifest_files "README.TXT=${CMAKE_BINARY_DIR}/data/README.TXT")

# What the installer checks every expanded file against before it replaces
# anything.
add_custom_command(OUTPUT ${KMX_DIST_DIR}/MANIFEST
  COMMAND ${CMAKE_COMMAND} "-DFILES=${kmx_manifest_files}" -DOUT=${KMX_DIST_DIR}/MANIFEST
          -P ${CMAKE_SOURCE_DIR}/cmake/dist_manifest.cmake
  DEPENDS ${kmx_manifest_deps} kmx_data ${CMAKE_SOURCE_DIR}/cmake/dist_manifest.cmake VERBATIM)
list(APPEND kmx_dist_outputs ${KMX_DIST_DIR}/MANIFEST)

add_custom_target(dist ALL DEPENDS ${kmx_dist_outputs})

# The tests run the programs they test.
if(TARGET test_loader)
  add_dependencies(test_loader kalmirax-loader)
endif()
if(TARGET test_setup)
  add_dependencies(test_setup kalmirax-setup)
endif()
