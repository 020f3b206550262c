# Checks the Windows zip as a user gets it: one folder holding exactly the built kurovane.exe and
# the read-me, which Notepad reads right (a UTF-8 byte order mark, Windows line ends) and which
# names the version and where the settings are kept.
#
#   cmake -DZIP=... -DEXE=... -DVERSION=... -DWORK=<scratch folder> -P check_package.cmake
foreach(var ZIP EXE VERSION WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_package: ${var} is not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "${ZIP} does not unpack: ${unpacked}")
endif()

set(folder kurovane-${VERSION})
file(GLOB_RECURSE entries RELATIVE ${WORK} ${WORK}/*)
list(SORT entries)
set(expected ${folder}/README-windows.txt ${folder}/kurovane.exe)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "the zip holds '${entries}', not '${expected}'")
endif()

file(SHA256 ${EXE} built)
file(SHA256 ${WORK}/${folder}/kurovane.exe packed)
if(NOT built STREQUAL packed)
  message(FATAL_ERROR "the zip's kurovane.exe is not the one built")
endif()

set(readme ${WORK}/${folder}/README-windows.txt)
# In hexadecimal, as file(READ) gives text without its carriage returns.
file(READ ${readme} bytes HEX)
string(SUBSTRING "${bytes}" 0 6 head)
if(NOT head STREQUAL "efbbbf")
  message(FATAL_ERROR "the read-me does not start with a UTF-8 byte order mark")
endif()
string(LENGTH "${bytes}" length)
set(previous "")
foreach(at RANGE 0 ${length} 2)
  string(SUBSTRING "${bytes}" ${at} 2 byte)
  if(byte STREQUAL "0a" AND NOT previous STREQUAL "0d")
    math(EXPR line_end "${at} / 2")
    message(FATAL_ERROR "the read-me has a line that does not end in CR LF (at byte ${line_end})")
  endif()
  set(previous ${byte})
endforeach()
file(READ ${readme} text)
foreach(needed "Kurovane ${VERSION} for Windows" "kurovane.ini beside"
    "%APPDATA%\\kurovane\\kurovane.ini")
  string(FIND "${text}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the read-me does not say '${needed}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
