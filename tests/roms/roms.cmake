# Test ROM suites from the shared folder, run through vantle-headless.
# Each test skips (status 77) when its ROM is absent.
#
# Tests named in VANTLE_ROMS_KNOWN_FAILING carry the label known_failing as well:
# the machine is built to behave otherwise on purpose, so tools/test.sh leaves
# them out (ctest -LE known_failing); `ctest -L known_failing` runs them.
# tools/romreport.sh reports every ROM, these included.

set(VANTLE_RUN_ROM ${CMAKE_CURRENT_SOURCE_DIR}/tests/roms/run_rom.sh)

set(VANTLE_ROMS_KNOWN_FAILING)

# vantle_rom_test(NAME ROM FRAMES ARGS...): one test per hardware model.
function(vantle_rom_test name rom frames)
  set(labels testroms)
  if(name IN_LIST VANTLE_ROMS_KNOWN_FAILING)
    list(APPEND labels known_failing)
  endif()
  foreach(hw GB GBC)
    add_test(NAME ${name}.${hw}
      COMMAND bash ${VANTLE_RUN_ROM} $<TARGET_FILE:vantle-headless> ${VANTLE_TESTROMS}/${rom}
              --quiet --hardware ${hw} --frames ${frames} ${ARGN})
    set_tests_properties(${name}.${hw} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS "${labels}")
  endforeach()
endfunction()

# blargg's CPU tests report over the serial port and end with "Passed".
set(VANTLE_CPU_INSTRS
  "01-special" "02-interrupts" "03-op sp,hl" "04-op r,imm" "05-op rp" "06-ld r,r"
  "07-jr,jp,call,ret,rst" "08-misc instrs" "09-op r,r" "10-bit ops" "11-op a,(hl)")
foreach(t ${VANTLE_CPU_INSTRS})
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" id "${t}")
  vantle_rom_test(blargg.cpu_instrs.${id} "blargg/cpu_instrs/individual/${t}.gb" 3600 --until Passed)
endforeach()
# The combined ROM and instr_timing also leave their reference screen.
vantle_rom_test(blargg.cpu_instrs.all "blargg/cpu_instrs/cpu_instrs.gb" 7200 --until Passed
  --expect-screen ${VANTLE_TESTROMS}/expected/blargg/cpu_instrs/cpu_instrs-dmg-cgb.png)
vantle_rom_test(blargg.instr_timing "blargg/instr_timing/instr_timing.gb" 1800 --until Passed
  --expect-screen ${VANTLE_TESTROMS}/expected/blargg/instr_timing/instr_timing-dmg-cgb.png)

# The runner's tests also run the fixture generator.
if(TARGET test_runner)
  add_dependencies(test_runner vantle-mkfixtures)
endif()
