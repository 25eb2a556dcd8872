# Runs one script with an empty user configuration and compares its output with the expected
# text. Expected files may end with a line "exit N" for a non-zero exit status.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/config)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{SUANPAN_WORK_DIR} ${WORK})
set(ENV{SUANPAN_CLOCK} 0)  # elapsed times in messages read 0
execute_process(COMMAND ${SUANPAN} script ${SCRIPT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(actual "${out}")
if(NOT rc EQUAL 0)
  set(actual "${actual}${err}exit ${rc}\n")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  file(WRITE ${WORK}/actual.txt "${actual}")
  message(FATAL_ERROR "script output differs from ${EXPECTED}\n--- actual (${WORK}/actual.txt):\n${actual}\n--- stderr:\n${err}")
endif()
