# The four programs, and the desktop each links: the saver and the installer
# show windows and dialogs; kmx and the launcher never do.
kmx_program(kalmirax         app/main/main.cpp      kmx_app)
kmx_program(kmx              tools/main/main.cpp    kmx_tools)
kmx_program(kalmirax-loader  loader/main.cpp        kmx_platform)
kmx_program(kalmirax-setup   setup/main/main.cpp    kmx_setup)
target_link_libraries(kalmirax PRIVATE kmx_desktop)
target_link_libraries(kalmirax-setup PRIVATE kmx_desktop)
target_link_libraries(kmx PRIVATE kmx_no_desktop)
target_link_libraries(kalmirax-loader PRIVATE kmx_no_desktop)
