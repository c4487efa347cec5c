# Vantle installed like a Linux program: the icon (drawn by vantle-mkicon), the
# desktop entry, the cartridge MIME types, the AppStream metadata, the manual
# pages (made by vantle-mkman from each program's --help), their install rules,
# the Debian package (cmake --build BUILD --target package) and their tests.

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/vantle/version.h vantle_version_line REGEX "define VANTLE_VERSION ")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" VANTLE_VERSION_STRING "${vantle_version_line}")
set(VANTLE_APP_ID io.github.vantle.Vantle)
set(vantle_pkg ${CMAKE_BINARY_DIR}/packaging)
set(vantle_pkg_src ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The icon, at the hicolor theme's sizes and as SVG.
add_executable(vantle-mkicon tools/mkicon.cpp)
# png.cpp reaches into the machine, which calls the host: the console host after the core.
target_link_libraries(vantle-mkicon PRIVATE vantle_png vantle_core vantle_console_host)
set(vantle_icons)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND vantle_icons ${vantle_pkg}/icons/${size}x${size}/apps/${VANTLE_APP_ID}.png)
endforeach()
list(APPEND vantle_icons ${vantle_pkg}/icons/scalable/apps/${VANTLE_APP_ID}.svg)
add_custom_command(OUTPUT ${vantle_icons}
  COMMAND vantle-mkicon ${vantle_pkg}/icons ${VANTLE_APP_ID}
  DEPENDS vantle-mkicon
  COMMENT "Drawing the icon ${VANTLE_APP_ID}")

# Manual pages: each program's --help is the source of its OPTIONS section.
add_executable(vantle-mkman tools/mkman.cpp)
set(vantle_manuals)
function(vantle_manual program page)
  add_custom_command(OUTPUT ${vantle_pkg}/man/${page}.6
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vantle_pkg}/man
    COMMAND vantle-mkman $<TARGET_FILE:${program}> ${vantle_pkg_src}/${page}.6.in ${vantle_pkg}/man/${page}.6
    DEPENDS vantle-mkman ${program} ${vantle_pkg_src}/${page}.6.in
    COMMENT "Writing the manual page ${page}(6)")
  set(vantle_manuals ${vantle_manuals} ${vantle_pkg}/man/${page}.6 PARENT_SCOPE)
endfunction()
vantle_manual(vantle-headless vantle-headless)

# The desktop program the menus start: the webcam build when there is one.
set(vantle_desktop_program)
if(TARGET vantle)
  set(vantle_desktop_program vantle)
elseif(TARGET vantle-nocam)
  set(vantle_desktop_program vantle-nocam)
endif()
if(vantle_desktop_program)
  vantle_manual(${vantle_desktop_program} vantle)
  file(WRITE ${vantle_pkg}/man/vantle-nocam.6 ".so man6/vantle.6\n")
  list(APPEND vantle_manuals ${vantle_pkg}/man/vantle-nocam.6)
  set(VANTLE_DESKTOP_EXEC ${vantle_desktop_program})
  configure_file(${vantle_pkg_src}/${VANTLE_APP_ID}.desktop.in ${vantle_pkg}/${VANTLE_APP_ID}.desktop @ONLY)
  set(VANTLE_VERSION ${VANTLE_VERSION_STRING})
  configure_file(${vantle_pkg_src}/${VANTLE_APP_ID}.metainfo.xml ${vantle_pkg}/${VANTLE_APP_ID}.metainfo.xml @ONLY)

  install(DIRECTORY ${vantle_pkg}/icons/ DESTINATION share/icons/hicolor)
  install(FILES ${vantle_pkg}/${VANTLE_APP_ID}.desktop DESTINATION share/applications)
  install(FILES ${vantle_pkg}/${VANTLE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${vantle_pkg_src}/vantle-mime.xml DESTINATION share/mime/packages RENAME vantle.xml)
endif()
add_custom_target(vantle-packaging ALL DEPENDS ${vantle_icons} ${vantle_manuals})
install(FILES ${vantle_manuals} DESTINATION share/man/man6)

# The Debian package: cmake --build BUILD --target package writes BUILD/vantle_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantle)
set(CPACK_PACKAGE_VERSION ${VANTLE_VERSION_STRING})
set(CPACK_PACKAGE_CONTACT "The Vantle developers <vantle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Game Boy, Game Boy Color and Super Game Boy emulator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Game Boy, Game Boy Color and Super Game Boy emulator
 Vantle runs Game Boy, Game Boy Color and Super Game Boy cartridges in a
 window, with sound, save states, battery saves, the Game Boy Camera (from a
 webcam) and the Game Boy Printer, and a debugger. vantle-headless runs
 cartridges without a window, for tests.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by SDL at run time, so out of dpkg-shlibdeps' sight: libGL and Mesa's drivers
# for the screen window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1, libgl1-mesa-dri")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/_cpack)
include(CPack)

if(VANTLE_TESTS)
  if(TARGET test_user_folders)
    target_link_libraries(test_user_folders PRIVATE vantle_settings_file)
  endif()
  # The README's option tables name exactly the options of --help.
  add_test(NAME readme_options_headless
    COMMAND vantle-mkman --readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md "## The headless runner" $<TARGET_FILE:vantle-headless>)
  set(vantle_packaging_tests readme_options_headless)
  if(vantle_desktop_program)
    add_test(NAME readme_options_desktop
      COMMAND vantle-mkman --readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md "## Using Vantle" $<TARGET_FILE:${vantle_desktop_program}>)
    # The pages render without warnings and list every option; the desktop files validate.
    add_test(NAME packaging_files
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/packaging/files.sh ${CMAKE_BINARY_DIR}
              $<TARGET_FILE:vantle-headless> $<TARGET_FILE:${vantle_desktop_program}>)
    set_tests_properties(packaging_files PROPERTIES SKIP_RETURN_CODE 77)
    list(APPEND vantle_packaging_tests readme_options_desktop packaging_files)
    # The installed desktop program writes nothing under its prefix.
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/installed.sh AND TARGET vantle-xtool)
      add_test(NAME gui_installed_${vantle_desktop_program}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/installed.sh
                $<TARGET_FILE:${vantle_desktop_program}> ${CMAKE_BINARY_DIR} $<TARGET_FILE:vantle-headless>
                $<TARGET_FILE:vantle-pngcmp> $<TARGET_FILE:vantle-xtool> ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_COMMAND})
      set_tests_properties(gui_installed_${vantle_desktop_program} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
        LABELS gui ENVIRONMENT "OPENCV_LOG_LEVEL=ERROR;ASAN_OPTIONS=detect_leaks=0")
    endif()
  endif()
endif()
