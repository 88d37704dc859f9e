# What `cmake --install build --prefix P` puts in place, and the Debian
# package CPack makes of the same (`cmake --build build --target package`):
#   bin/                          kalmirax, kmx, kalmirax-loader, kalmirax-setup
#   libexec/xscreensaver/kalmirax a link to bin/kalmirax, where the daemon looks for hacks
#   share/kalmirax/               the help and readme texts, SAMPLES/, MAPS/, and
#                                 KALMIRAX.INI, the samples' playlist read while a
#                                 user has none; kalmirax, a link for the three-hour restart
#   share/man/man1, man6          the man pages, compressed
#   share/applications/kalmirax-settings.desktop   the settings dialog in the menu
#   share/xscreensaver/config/kalmirax.xml         the hack's description for the daemon
#   share/doc/kalmirax/           copyright, changelog
if(NOT TARGET kalmirax OR NOT TARGET kmx OR NOT TARGET kalmirax-loader OR NOT TARGET kalmirax-setup
   OR NOT TARGET kmx_data)
  return()
endif()
include(GNUInstallDirs)

set(KMX_SHARE ${CMAKE_INSTALL_DATADIR}/kalmirax)
set(KMX_INSTALL_STAGE ${CMAKE_BINARY_DIR}/install-stage)
file(MAKE_DIRECTORY ${KMX_INSTALL_STAGE})

install(TARGETS kalmirax kmx kalmirax-loader kalmirax-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The data the build made: scenes into SAMPLES, bitmaps into MAPS (as the
# installer lays them out), the texts beside them.
get_directory_property(kmx_data_files DIRECTORY ${CMAKE_SOURCE_DIR}/data DEFINITION kmx_data_outputs)
foreach(path ${kmx_data_files})
  get_filename_component(f ${path} NAME)
  if(f MATCHES "\\.KMX$")
    install(FILES ${path} DESTINATION ${KMX_SHARE}/SAMPLES)
  elseif(f MATCHES "\\.BMP$")
    install(FILES ${path} DESTINATION ${KMX_SHARE}/MAPS)
  else()
    install(FILES ${path} DESTINATION ${KMX_SHARE})
  endif()
endforeach()

# Links, relative so that they hold under any prefix and inside the package.
file(CREATE_LINK ../../${CMAKE_INSTALL_BINDIR}/kalmirax ${KMX_INSTALL_STAGE}/kalmirax SYMBOLIC)
install(FILES ${KMX_INSTALL_STAGE}/kalmirax DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
install(FILES ${KMX_INSTALL_STAGE}/kalmirax DESTINATION ${KMX_SHARE})

# The samples' playlist, written by the installer's own code for the prefix
# the install goes to (known only at install time; DESTDIR is the package's
# staging folder).
install(CODE "
  set(kmx_dir \"\${CMAKE_INSTALL_PREFIX}/${KMX_SHARE}\")
  set(kmx_out \"\$ENV{DESTDIR}\${kmx_dir}\")
  file(MAKE_DIRECTORY \"\${kmx_out}\")
  file(REMOVE \"\${kmx_out}/KALMIRAX.INI\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env \"KALMIRAX_WINDIR=\${kmx_out}\"
                          \"$<TARGET_FILE:kalmirax-setup>\" --write-ini \"\${kmx_dir}\"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"cannot write \${kmx_out}/KALMIRAX.INI\")
  endif()
  message(STATUS \"Installing: \${kmx_out}/KALMIRAX.INI\")
  file(CHMOD \"\${kmx_out}/KALMIRAX.INI\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")

# Man pages: the version and the data folder filled in, compressed as
# Debian wants them (gzip -n: no name or time stamp, the same bytes each build).
find_program(KMX_GZIP gzip REQUIRED)
set(KMX_VERSION ${PROJECT_VERSION})
set(KMX_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/kalmirax)
set(kmx_man_outputs)
foreach(page kalmirax.6 kalmirax-loader.6 kmx.1 kalmirax-setup.1)
  configure_file(${CMAKE_SOURCE_DIR}/data/man/${page} ${KMX_INSTALL_STAGE}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${KMX_INSTALL_STAGE}/man/${page}.gz
    COMMAND ${KMX_GZIP} -9nkf ${KMX_INSTALL_STAGE}/man/${page}
    DEPENDS ${KMX_INSTALL_STAGE}/man/${page} VERBATIM)
  list(APPEND kmx_man_outputs ${KMX_INSTALL_STAGE}/man/${page}.gz)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${KMX_INSTALL_STAGE}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_command(OUTPUT ${KMX_INSTALL_STAGE}/changelog.gz
  COMMAND ${KMX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/data/linux/changelog > ${KMX_INSTALL_STAGE}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/data/linux/changelog)
add_custom_target(kmx_install_files ALL DEPENDS ${kmx_man_outputs} ${KMX_INSTALL_STAGE}/changelog.gz)

install(FILES ${CMAKE_SOURCE_DIR}/data/linux/kalmirax-settings.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/kalmirax.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/copyright ${KMX_INSTALL_STAGE}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalmirax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kalmirax Maintainers <maintainers@kalmirax.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lit, textured 3-D scenes drawn in software, as a screen saver")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kalmirax draws its scenes the old way: an 8-bit palette frame buffer,
fixed-point scan conversion, colour by lookup tables and an ordered dither,
and no depth buffer. It plays a playlist of scene files with a bouncing or
centred picture, an orbiting camera and a turning light, as an XScreenSaver
hack or full screen on every monitor.

The package holds the saver with its settings dialog, the kmx tool that
renders, builds and inspects scene files, four sample scenes and their
bitmaps.")
include(CPack)

if(KMX_TESTS AND NOT KMX_SANITIZE)
  add_test(NAME package/deb COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
           ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package/deb PROPERTIES LABELS package)
  # The real XScreenSaver daemon, as a throw-away user on a private Xvfb
  # (skipped without root or the daemon).
  add_test(NAME daemon/xscreensaver COMMAND ${CMAKE_SOURCE_DIR}/tests/daemon/xscreensaver_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(daemon/xscreensaver PROPERTIES LABELS gui SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
