# Checks WendleBusiness.dll's export table and imports with objdump: the five
# functions under the names a host built with the platform's compiler
# imports, and imports only of system DLLs and the two client libraries (no
# MinGW runtime DLL).
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

set(decorated
  "?GetConfigFromAdapter@@YAHPBD@Z"
  "?GetMsgListFromMsgServer@@YAHPAD@Z"
  "?GetMsgContentFromCacheFile@@YAHAAPAU_MsgList_@@@Z"
  "?ReleaseMsgContentMemory@@YAXPAU_MsgList_@@@Z"
  "?DeleteMsgFromCacheFile@@YAHPBD@Z")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_start)
if(table_start LESS 0)
  message(FATAL_ERROR "no export table in ${LIBRARY}")
endif()
string(SUBSTRING "${dump}" ${table_start} -1 exports)
foreach(name ${decorated})
  string(FIND "${exports}" "] ${name}\n" found)
  if(found LESS 0)
    message(FATAL_ERROR "export ${name} missing")
  endif()
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed ZandorLogLib.dll libulvar_dremm.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll
            shell32.dll dbghelp.dll user32.dll advapi32.dll)
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" lower)
  set(ok FALSE)
  foreach(name ${allowed})
    string(TOLOWER "${name}" allowed_lower)
    if(lower STREQUAL allowed_lower)
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    message(FATAL_ERROR "WendleBusiness.dll imports ${dll}")
  endif()
endforeach()
message(STATUS "exports and imports as expected: ${imports}")
