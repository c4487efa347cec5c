# One test program per file tests/test_*.cpp, each a GoogleTest binary.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VANTLE_TESTROMS "${CMAKE_CURRENT_SOURCE_DIR}/../shared/testroms" CACHE PATH "Folder of the shared test ROMs")

file(GLOB VANTLE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
foreach(src ${VANTLE_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil.cpp)
  target_link_libraries(${name} PRIVATE vantle_console_host vantle_fixture vantle_png GTest::gtest GTest::gtest_main)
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
