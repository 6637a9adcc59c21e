# Checks a built program: its run path has no empty entry, which the dynamic
# loader takes for the current folder, and, when the build was hardened,
# hardening-check (devscripts) finds every protection it looks for.
#
# cmake -DPROGRAM=<file> [-DHARDENED=ON] -P CheckHardening.cmake
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "No program at '${PROGRAM}'")
endif()

execute_process(COMMAND readelf -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" entries "${dynamic}")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\].*" "\\1" path "${entry}")
  if(path STREQUAL "" OR path MATCHES "^:" OR path MATCHES ":$" OR path MATCHES "::")
    message(FATAL_ERROR "The run path of ${PROGRAM} has an empty entry: [${path}]")
  endif()
  message(STATUS "Run path: ${path}")
endforeach()

if(HARDENED)
  find_program(HARDENING_CHECK hardening-check)
  if(NOT HARDENING_CHECK)
    message(FATAL_ERROR "hardening-check (devscripts) is not installed: scripts/install-deps.sh installs it")
  endif()
  # The compiler adds the control-flow protection, but the linker marks a
  # program as protected only when every object in it is marked, and Debian
  # 12's C start-up files are not: hardening-check finds it in none of
  # Debian's own programs either.
  execute_process(COMMAND "${HARDENING_CHECK}" --nocfprotection "${PROGRAM}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE report ERROR_VARIABLE report)
  message(STATUS "${report}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "hardening-check finds ${PROGRAM} unprotected")
  endif()
endif()
