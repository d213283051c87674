# Runs the expansion viewer once and checks its exit status and output.
#   cmake -DTOOL=<expand> -DARGS=<arg|arg|...> [-DINPUT=<file for standard input>]
#         -DEXPECT_RC=<status> [-DSTDOUT_REGEX=<regex>] [-DSTDERR_REGEX=<regex>]
#         [-DSTDOUT_EMPTY=ON] [-DSTDERR_EMPTY=ON] -P run_expand.cmake
string(REPLACE "|" ";" args "${ARGS}")
if(DEFINED INPUT)
  set(input INPUT_FILE "${INPUT}")
endif()
execute_process(COMMAND "${TOOL}" ${args} ${input}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(problems "")
if(NOT rc STREQUAL EXPECT_RC)
  string(APPEND problems "exit status ${rc}, expected ${EXPECT_RC}\n")
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
  string(APPEND problems "standard output does not match: ${STDOUT_REGEX}\n")
endif()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
  string(APPEND problems "standard error does not match: ${STDERR_REGEX}\n")
endif()
if(STDOUT_EMPTY AND NOT out STREQUAL "")
  string(APPEND problems "standard output is not empty\n")
endif()
if(STDERR_EMPTY AND NOT err STREQUAL "")
  string(APPEND problems "standard error is not empty\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}--- standard output:\n${out}--- standard error:\n${err}")
endif()
