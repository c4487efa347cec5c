# The desktop programs: vantle (webcam capture built in) and vantle-nocam,
# from the same sources; the demo cartridge and the splash picture built
# beside them; install rules; the Xvfb tests of the desktop program.

# Generated data, written into the build folder beside the binaries.
add_executable(vantle-mkdemo tools/mkdemo.cpp)
target_link_libraries(vantle-mkdemo PRIVATE vantle_fixture)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/demo.gb
  COMMAND vantle-mkdemo ${CMAKE_BINARY_DIR}/demo.gb
  DEPENDS vantle-mkdemo
  COMMENT "Writing the demo cartridge demo.gb")
set(VANTLE_DATA_FILES ${CMAKE_BINARY_DIR}/demo.gb)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tools/mksplash.cpp)
  add_executable(vantle-mksplash tools/mksplash.cpp)
  target_link_libraries(vantle-mksplash PRIVATE vantle_png vantle_console_host)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/orvane.bin
    COMMAND vantle-mksplash ${CMAKE_BINARY_DIR}/orvane.bin
    DEPENDS vantle-mksplash
    COMMENT "Drawing the splash picture orvane.bin")
  list(APPEND VANTLE_DATA_FILES ${CMAKE_BINARY_DIR}/orvane.bin)
endif()
add_custom_target(vantle-data ALL DEPENDS ${VANTLE_DATA_FILES})

foreach(src desktop/main.cpp desktop/gui.cpp desktop/sound_sdl.cpp)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    message(STATUS "Desktop programs not built yet: ${src} is missing")
    return()
  endif()
endforeach()

pkg_check_modules(GTK2 REQUIRED IMPORTED_TARGET gtk+-2.0)
pkg_check_modules(SDL12 REQUIRED IMPORTED_TARGET sdl)
# The screen window's focus and file drops go through X11 directly.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)

set(VANTLE_DESKTOP_SOURCES
  desktop/main.cpp
  desktop/gui.cpp
  desktop/gtk_windows.cpp
  desktop/gb_main.cpp
  desktop/record.cpp
  desktop/cheats_window.cpp
  desktop/frame_clock.cpp
  desktop/sound_sdl.cpp
  desktop/osd.cpp
  desktop/key_table.cpp
  desktop/link_menu.cpp
  desktop/timectl.cpp
)
foreach(src desktop/debugger.cpp desktop/camera_capture.cpp)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    list(APPEND VANTLE_DESKTOP_SOURCES ${src})
  endif()
endforeach()

function(vantle_desktop_program name)
  add_executable(${name} ${VANTLE_DESKTOP_SOURCES})
  target_link_libraries(${name} PRIVATE vantle_settings_file vantle_core vantle_png vantle_link vantle_zip PkgConfig::GTK2 PkgConfig::SDL12 PkgConfig::GDKPIXBUF PkgConfig::X11 OpenGL::GL ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE
    VANTLE_DATA_DIR="${CMAKE_INSTALL_PREFIX}/share/vantle/")
  add_dependencies(${name} vantle-data)
endfunction()

vantle_desktop_program(vantle-nocam)
set(VANTLE_PROGRAMS vantle-nocam)

# OpenCV ships no pkg-config or CMake file on Debian: headers and two libraries.
find_path(OPENCV_INCLUDE_DIR opencv2/videoio.hpp PATHS /usr/include/opencv4)
find_library(OPENCV_VIDEOIO_LIB opencv_videoio)
find_library(OPENCV_CORE_LIB opencv_core)
if(OPENCV_INCLUDE_DIR AND OPENCV_VIDEOIO_LIB AND OPENCV_CORE_LIB)
  vantle_desktop_program(vantle)
  target_compile_definitions(vantle PRIVATE VANTLE_CAMERA=1)
  target_include_directories(vantle SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
  target_link_libraries(vantle PRIVATE ${OPENCV_VIDEOIO_LIB} ${OPENCV_CORE_LIB})
  list(APPEND VANTLE_PROGRAMS vantle)
else()
  message(WARNING "OpenCV (libopencv-videoio-dev) not found: only vantle-nocam is built")
endif()

install(TARGETS ${VANTLE_PROGRAMS} RUNTIME DESTINATION bin)
install(FILES ${VANTLE_DATA_FILES} DESTINATION share/vantle)

# Tests of the desktop program under Xvfb, with real windows and key presses.
if(VANTLE_TESTS)
  enable_testing()
  add_executable(vantle-pngcmp tests/gui/pngcmp.cpp)
  target_link_libraries(vantle-pngcmp PRIVATE vantle_console_host vantle_png)
  add_executable(vantle-xtool tests/gui/xtool.cpp)
  target_link_libraries(vantle-xtool PRIVATE vantle_console_host vantle_png PkgConfig::X11)
  # The webcam path, through OpenCV reading an image sequence the test writes.
  if(TARGET vantle)
    find_package(GTest REQUIRED)
    set(VANTLE_TESTROMS "${CMAKE_CURRENT_SOURCE_DIR}/../shared/testroms" CACHE PATH "Folder of the shared test ROMs")
    add_executable(test_webcam tests/capture/test_webcam.cpp tests/testutil.cpp desktop/camera_capture.cpp)
    target_compile_definitions(test_webcam PRIVATE VANTLE_CAMERA=1
      VANTLE_TESTROMS="${VANTLE_TESTROMS}"
      VANTLE_HEADLESS="$<TARGET_FILE:vantle-headless>"
      VANTLE_MKFIXTURES="$<TARGET_FILE:vantle-mkfixtures>"
      VANTLE_BUILD_DIR="${CMAKE_BINARY_DIR}")
    target_include_directories(test_webcam SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
    target_link_libraries(test_webcam PRIVATE vantle_core_internal vantle_console_host vantle_fixture vantle_png GTest::gtest GTest::gtest_main
      ${OPENCV_VIDEOIO_LIB} ${OPENCV_CORE_LIB})
    add_test(NAME webcam COMMAND test_webcam)
    # OpenCV's capture backends (libusb, GStreamer) keep allocations to the end of the process.
    set_tests_properties(webcam PROPERTIES TIMEOUT 120 ENVIRONMENT "OPENCV_LOG_LEVEL=ERROR;ASAN_OPTIONS=detect_leaks=0")
  endif()
  # Zipped cartridges for the desktop tests.
  add_executable(vantle-mkzip tests/gui/mkzip.cpp)
  target_link_libraries(vantle-mkzip PRIVATE PkgConfig::LIBZIP)
  add_executable(vantle-mkdevices tests/gui/mkdevices.cpp)
  target_link_libraries(vantle-mkdevices PRIVATE vantle_console_host vantle_fixture vantle_png)
  set(VANTLE_GUI_TESTS glinfo no_splash bad_cartridge screen screenshot pause dpad keys menus reload save_on_close
    quit_writes_ini unreadable_ini reset_2048 sgb camera printer debugger sound_options controls lcd_toggle periodic_save no_audio
    x_error failing_save console_scrolls help drop recent load_running state record
    fullscreen osd shortcuts splash key_list mute link link_second misuse frame_advance
    state_fallback zip_cartridge window_places gamepad_page)
  # Desktop tests named in the known failing list ("desktop|ROM|why"): the
  # test that runs that cartridge carries the label known_failing.
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/known_failing.txt VANTLE_GUI_KNOWN_FAILING REGEX "^desktop\\|")
  set(VANTLE_GUI_PROGRAMS vantle-nocam)
  if(TARGET vantle)
    list(APPEND VANTLE_GUI_PROGRAMS vantle)
  endif()
  foreach(program ${VANTLE_GUI_PROGRAMS})
    foreach(t ${VANTLE_GUI_TESTS})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/${t}.sh)
        continue()
      endif()
      # The camera build runs the start-up checks; the rest once, on vantle-nocam.
      if(program STREQUAL "vantle" AND NOT t MATCHES "^(glinfo|screen|camera)$")
        continue()
      endif()
      add_test(NAME gui_${t}_${program}
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/${t}.sh
                $<TARGET_FILE:${program}> ${CMAKE_BINARY_DIR} $<TARGET_FILE:vantle-headless>
                $<TARGET_FILE:vantle-pngcmp> $<TARGET_FILE:vantle-xtool> ${CMAKE_CURRENT_SOURCE_DIR})
      set(labels gui)
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/${t}.sh uses REGEX "^rom=.*/homebrew/")
      foreach(line IN LISTS VANTLE_GUI_KNOWN_FAILING)
        if(line MATCHES "^desktop\\|([^|]+)\\|")
          string(FIND "${uses}" "/${CMAKE_MATCH_1}" at)
          if(at GREATER -1)
            list(APPEND labels known_failing)
          endif()
        endif()
      endforeach()
      # The tests wait for conditions with generous deadlines; the script's
      # watchdog ends what it started 20 s before ctest would.
      set_tests_properties(gui_${t}_${program} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS "${labels}"
        # GTK, SDL and Mesa keep allocations to the end of the process.
        ENVIRONMENT "OPENCV_LOG_LEVEL=ERROR;ASAN_OPTIONS=detect_leaks=0")
      # The paused program's own CPU use is measured: alone, not beside a busy build of tests.
      if(t MATCHES "^(pause)$")
        set_tests_properties(gui_${t}_${program} PROPERTIES RUN_SERIAL TRUE)
      endif()
    endforeach()
  endforeach()
endif()
