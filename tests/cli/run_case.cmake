# Runs the quelvix tool once and checks its exit code, standard output and
# standard error (regular expressions).
#   -DPROGRAM=quelvix -DARGS=a|b|c -DCODE=n -DOUT=regex -DERR=regex
#   [-DINPUT=file] [-DSTDOUT=full|closed|reader-closed|terminal] [-DFILE=path -DFILE_MATCHES=regex]
#   [-DFILE_BEFORE=text] [-DABSENT=glob]
# STDOUT full writes standard output to /dev/full; closed runs the tool with
# file descriptor 1 closed; reader-closed writes it into a pipe whose reader
# has closed it before the tool starts (as "| head -c 0" once head is gone),
# where a tool that dies of SIGPIPE exits 141; terminal runs it on a pseudo-terminal (script),
# where standard output and standard error are one stream, matched by OUT.
# FILE is a file the tool writes: removed before the run (or holding
# FILE_BEFORE, when given), and its content matched by FILE_MATCHES after
# it. No file may match ABSENT after the run.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" arguments "${ARGS}")
set(command "${PROGRAM}" ${arguments})
set(options "")
if(INPUT)
  list(APPEND options INPUT_FILE "${INPUT}")
endif()
set(out "")
if(STDOUT STREQUAL "full")
  list(APPEND options OUTPUT_FILE /dev/full)
else()
  list(APPEND options OUTPUT_VARIABLE out)
endif()
if(STDOUT STREQUAL "closed")
  set(command sh -c "exec \"$0\" \"$@\" >&-" ${command})
elseif(STDOUT STREQUAL "reader-closed")
  set(command /usr/bin/python3 -c
      "import os, subprocess, sys\nr, w = os.pipe()\nos.close(r)\ncode = subprocess.call(sys.argv[1:], stdout=w)\nsys.exit(128 - code if code < 0 else code)"
      ${command})
elseif(STDOUT STREQUAL "terminal")
  string(REPLACE ";" " " line "${command}")
  set(command script -q -e -c "${line}" /dev/null)
elseif(STDOUT AND NOT STDOUT STREQUAL "full")
  message(FATAL_ERROR "STDOUT must be full, closed, reader-closed or terminal")
endif()
if(FILE AND DEFINED FILE_BEFORE AND NOT FILE_BEFORE STREQUAL "")
  file(WRITE "${FILE}" "${FILE_BEFORE}")
elseif(FILE)
  file(REMOVE "${FILE}")
endif()
if(ABSENT)
  file(GLOB stale "${ABSENT}")
  if(stale)
    file(REMOVE ${stale})
  endif()
endif()
execute_process(COMMAND ${command} ${options} RESULT_VARIABLE code ERROR_VARIABLE err)
set(problems "")
if(FILE)
  set(content "(missing)")
  if(EXISTS "${FILE}")
    file(READ "${FILE}" content)
  endif()
  if(NOT content MATCHES "${FILE_MATCHES}")
    string(APPEND problems "${FILE} holds '${content}', which does not match '${FILE_MATCHES}'\n")
  endif()
endif()
if(ABSENT)
  file(GLOB left "${ABSENT}")
  if(left)
    string(APPEND problems "files left behind: ${left}\n")
  endif()
endif()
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
