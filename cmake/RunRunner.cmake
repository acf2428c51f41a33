# Runs the runner with the terminal's own streams and reports its status:
# a build step can only say that it failed, not with which status.
execute_process(COMMAND "${RUNNER}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "plainrun ended with status ${status}")
endif()
