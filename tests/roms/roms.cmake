# Test ROM suites from the shared folder, run through vantle-headless: one
# ctest test for each "test" line of tests/roms/roms.list (tools/romreport.sh
# reads the same list). Each test skips (status 77) with a message when its
# ROM is absent.
#
# Runs named in tests/roms/known_failing.txt also carry the label
# known_failing: tools/test.sh leaves them out (ctest -LE known_failing) and
# tells which of them pass; `ctest -L known_failing` runs them.

set(VANTLE_RUN_ROM ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/run_rom.sh)
set(VANTLE_ROM_LIST ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/roms.list)
set(VANTLE_ROM_KNOWN_FAILING_FILE ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/known_failing.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTLE_ROM_LIST} ${VANTLE_ROM_KNOWN_FAILING_FILE})

if(NOT EXISTS ${VANTLE_TESTROMS})
  message(STATUS "Test ROM folder ${VANTLE_TESTROMS} not found: the ROM tests will report as skipped")
endif()

# VANTLE_ROM_KNOWN_FAILING: "MODEL|ROM" of each listed run.
set(VANTLE_ROM_KNOWN_FAILING)
file(STRINGS ${VANTLE_ROM_KNOWN_FAILING_FILE} vantle_lines)
foreach(line IN LISTS vantle_lines)
  if(line MATCHES "^([A-Za-z0-9]+)\\|([^|]+)\\|")
    list(APPEND VANTLE_ROM_KNOWN_FAILING "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
  endif()
endforeach()

# vantle_rom_test_name(OUT MODEL ROM): rom.MODEL.path/of/the/rom, with every
# character but letters, digits, '/', '-' and '.' made '_'.
function(vantle_rom_test_name out model rom)
  string(REGEX REPLACE "\\.gb$" "" path "${rom}")
  string(REGEX REPLACE "[^A-Za-z0-9/.-]" "_" path "${path}")
  set(${out} "rom.${model}.${path}" PARENT_SCOPE)
endfunction()

file(STRINGS ${VANTLE_ROM_LIST} vantle_lines)
foreach(line IN LISTS vantle_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^(test|report)\\|([A-Z0-9]+)\\|([a-z-]+)\\|([0-9]+)\\|([^|]+)\\|([^|]*)$")
    message(FATAL_ERROR "tests/roms/roms.list: cannot read the line '${line}'")
  endif()
  if(CMAKE_MATCH_1 STREQUAL "report")
    continue()
  endif()
  set(model ${CMAKE_MATCH_2})
  set(verdict ${CMAKE_MATCH_3})
  set(frames ${CMAKE_MATCH_4})
  set(rom ${CMAKE_MATCH_5})
  set(picture ${CMAKE_MATCH_6})
  set(args --quiet --hardware ${model} --frames ${frames})
  if(verdict STREQUAL "serial")
    list(APPEND args --until Passed)
  elseif(verdict STREQUAL "ram")
    list(APPEND args --blargg-ram)
  elseif(verdict STREQUAL "mooneye")
    list(APPEND args --mooneye)
  elseif(verdict STREQUAL "screen-at-ldbb")
    list(APPEND args --screen-at-ldbb)
  elseif(NOT verdict STREQUAL "screen")
    message(FATAL_ERROR "tests/roms/roms.list: unknown verdict '${verdict}'")
  endif()
  if(picture MATCHES "^tests/")
    list(APPEND args --expect-screen ${CMAKE_CURRENT_SOURCE_DIR}/${picture})
  elseif(picture)
    list(APPEND args --expect-screen ${VANTLE_TESTROMS}/${picture})
  endif()
  string(REGEX MATCH "^[a-z]+" suite "${rom}")
  set(labels testroms ${suite})
  if("${model}|${rom}" IN_LIST VANTLE_ROM_KNOWN_FAILING)
    list(APPEND labels known_failing)
  endif()
  vantle_rom_test_name(name ${model} "${rom}")
  add_test(NAME ${name}
    COMMAND bash ${VANTLE_RUN_ROM} $<TARGET_FILE:vantle-headless> ${VANTLE_TESTROMS}/${rom} ${args})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS "${labels}")
endforeach()

# The runner's tests also run the fixture generator.
if(TARGET test_runner)
  add_dependencies(test_runner vantle-mkfixtures)
endif()

# Save states of every run above, taken at a few moments, load again and play on alike.
add_test(NAME rom.state_roundtrip
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/state_roundtrip.sh $<TARGET_FILE:vantle-headless>
    ${VANTLE_TESTROMS} ${VANTLE_ROM_LIST})
set_tests_properties(rom.state_roundtrip PROPERTIES SKIP_REGULAR_EXPRESSION "^SKIPPED:" TIMEOUT 900
  LABELS "testroms;state")
