# Compares the defined dynamic symbols of LIBRARY with the five exported
# functions, as a host built against WendleBusiness.h imports them.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected
  _Z20GetConfigFromAdapterPKc
  _Z22DeleteMsgFromCacheFilePKc
  _Z23GetMsgListFromMsgServerPc
  _Z23ReleaseMsgContentMemoryP9_MsgList_
  _Z26GetMsgContentFromCacheFileRP9_MsgList_)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "exports: ${found}")
