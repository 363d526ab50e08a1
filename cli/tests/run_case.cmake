# Runs the quelvix tool once and checks its exit code, standard output and
# standard error (regular expressions).
#   -DPROGRAM=quelvix -DARGS=a|b|c -DCODE=n -DOUT=regex -DERR=regex [-DINPUT=file]
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" arguments "${ARGS}")
set(input_option "")
if(INPUT)
  set(input_option INPUT_FILE "${INPUT}")
endif()
execute_process(COMMAND "${PROGRAM}" ${arguments} ${input_option}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(problems "")
if(NOT code STREQUAL "${CODE}")
  string(APPEND problems "exit code ${code}, expected ${CODE}\n")
endif()
if(NOT out MATCHES "${OUT}")
  string(APPEND problems "standard output does not match '${OUT}'\n")
endif()
if(NOT err MATCHES "${ERR}")
  string(APPEND problems "standard error does not match '${ERR}'\n")
endif()
if(problems)
  message(FATAL_ERROR "quelvix ${arguments}:\n${problems}--- stdout:\n${out}--- stderr:\n${err}")
endif()
