# One test program per file tests/test_*.cpp, each a GoogleTest binary.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VANTLE_TESTROMS "${CMAKE_CURRENT_SOURCE_DIR}/../shared/testroms" CACHE PATH "Folder of the shared test ROMs")

# White-box tests of the core's files, which may include core/ headers. Every other test
# is a host: it sees the machine through include/vantle/ only, and a core header it
# includes stops its build (core/internal.h).
set(VANTLE_WHITEBOX_TESTS test_camera test_cpu test_debug test_files test_interrupts test_machine test_mbc
  test_memory test_oam_bug test_printer test_rom test_save_cases test_saves test_screen test_serial test_sgb test_sound
  test_state test_state_fuzz test_video test_video_machine test_video_png test_video_timing)

file(GLOB VANTLE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
foreach(src ${VANTLE_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil.cpp)
  target_link_libraries(${name} PRIVATE vantle_console_host vantle_fixture vantle_png GTest::gtest GTest::gtest_main)
  if(name IN_LIST VANTLE_WHITEBOX_TESTS)
    target_link_libraries(${name} PRIVATE vantle_core_internal)
  endif()
  target_compile_definitions(${name} PRIVATE
    VANTLE_TESTROMS="${VANTLE_TESTROMS}"
    VANTLE_HEADLESS="$<TARGET_FILE:vantle-headless>"
    VANTLE_MKFIXTURES="$<TARGET_FILE:vantle-mkfixtures>"
    VANTLE_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VANTLE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_dependencies(${name} vantle-headless vantle-mkfixtures)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endforeach()

# Suites from the shared test ROM folder, run through the runner.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/roms.cmake)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/roms.cmake)
endif()

# The link cable's tests read its packets and transports (common/link_net.h).
if(TARGET test_link)
  target_link_libraries(test_link PRIVATE vantle_link)
endif()
