# Checks a Windows binary the way a host's loader sees it, from the headers that
# objdump -p prints:
#   - PE32 for i386 when MACHINE is i386, PE32+ for x86-64 when MACHINE is x86-64 (a host
#     loads only a module of its own width), a DLL when KIND is dll;
#   - it imports only DLLs that every Windows installation has (the C and C++ runtimes
#     and winpthread are linked statically, so no libgcc/libstdc++/libwinpthread DLL);
#   - a DLL exports exactly EXPORTS, under plain (undecorated cdecl) names, and the
#     names in ALIASES (pairs "a=b") share one entry point.
#
#   cmake -DOBJDUMP=... -DFILE=... -DKIND=dll|exe -DMACHINE=i386|x86-64 [-DEXPORTS=a,b,c]
#         [-DALIASES=a=b,c=d] -P check_pe.cmake

cmake_minimum_required(VERSION 3.18)

foreach(v OBJDUMP FILE KIND MACHINE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_pe: ${v} not set")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "check_pe: ${FILE} does not exist")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_pe: objdump failed on ${FILE}: ${err}")
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

if(MACHINE STREQUAL "i386")
  set(magic "010b[ \t]+\\(PE32\\)")
  set(optional_header PE32)
elseif(MACHINE STREQUAL "x86-64")
  set(magic "020b[ \t]+\\(PE32\\+\\)")
  set(optional_header PE32+)
else()
  message(FATAL_ERROR "check_pe: MACHINE must be i386 or x86-64, not ${MACHINE}")
endif()
if(NOT dump MATCHES "file format pei-${MACHINE}\n")
  string(REGEX MATCH "file format [^\n]+" format "${dump}")
  fail("not a PE file for ${MACHINE} (${format})")
endif()
if(NOT dump MATCHES "Magic[ \t]+${magic}")
  fail("optional header is not ${optional_header}")
endif()
string(REGEX MATCH "Characteristics 0x[0-9a-fA-F]+\n([ \t]+[^\n]+\n)+" characteristics "${dump}")
if(KIND STREQUAL "dll" AND NOT characteristics MATCHES "\n[ \t]+DLL\n")
  fail("not marked as a DLL")
endif()
if(KIND STREQUAL "exe" AND characteristics MATCHES "\n[ \t]+DLL\n")
  fail("marked as a DLL")
endif()

# Imports. Every name must be a system DLL; a runtime DLL of the cross compiler
# (libgcc_s_*.dll, libstdc++-6.dll, libwinpthread-1.dll) would be missing on a user's
# machine and the host could not load the plug-in.
set(system_dlls kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll ole32.dll oleaut32.dll
                shell32.dll comctl32.dll comdlg32.dll winmm.dll uxtheme.dll imm32.dll version.dll
                shlwapi.dll uuid.dll ws2_32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line ${import_lines})
  string(REGEX REPLACE "DLL Name: ([^ \t\r]+).*" "\\1" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imports ${name})
  if(NOT name IN_LIST system_dlls)
    fail("imports ${name}, which is not a system DLL")
  endif()
endforeach()
if(NOT "kernel32.dll" IN_LIST imports)
  fail("no KERNEL32 import found: the import table was not read")
endif()
message(STATUS "${FILE}: imports ${imports}")

# Exports: name table ("[ordinal] name") and address table ("[ordinal] +base[n] rva").
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[[ 0-9]+\\] [^\n]+\n)*" name_table "${dump}")
string(REGEX MATCHALL "\\[[ 0-9]+\\] [^\n]+" name_rows "${name_table}")
string(REGEX MATCH "Export Address Table -- Ordinal Base [0-9]+\n(\t\\[[ 0-9]+\\] [^\n]+\n)*" address_table "${dump}")
string(REGEX MATCHALL "\\[[ 0-9]+\\] \\+base\\[[ 0-9]+\\] [0-9a-fA-F]+" address_rows "${address_table}")
set(exports "")
foreach(row ${address_rows})
  string(REGEX REPLACE "\\[ *([0-9]+)\\] \\+base\\[[ 0-9]+\\] ([0-9a-fA-F]+)" "\\1;\\2" parts "${row}")
  list(GET parts 0 ordinal)
  list(GET parts 1 rva)
  set(rva_${ordinal} ${rva})
endforeach()
foreach(row ${name_rows})
  string(REGEX REPLACE "\\[ *([0-9]+)\\] (.+)" "\\1;\\2" parts "${row}")
  list(GET parts 0 ordinal)
  list(GET parts 1 name)
  list(APPEND exports "${name}")
  set(entry_${name} "${rva_${ordinal}}")
endforeach()
list(SORT exports)
string(REPLACE "," ";" expected_exports "${EXPORTS}")
list(SORT expected_exports)
if(NOT "${exports}" STREQUAL "${expected_exports}")
  list(LENGTH exports count)
  if(count GREATER 12)
    list(SUBLIST exports 0 12 shown)
    set(shown "${shown};... (${count} names)")
  else()
    set(shown "${exports}")
  endif()
  fail("exports [${shown}], expected [${expected_exports}]")
endif()
string(REPLACE "," ";" aliases "${ALIASES}")
foreach(pair ${aliases})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 a)
  list(GET pair 1 b)
  if("${entry_${a}}" STREQUAL "" OR NOT "${entry_${a}}" STREQUAL "${entry_${b}}")
    fail("${a} (entry ${entry_${a}}) and ${b} (entry ${entry_${b}}) are not one function")
  endif()
endforeach()
if(NOT failures)
  message(STATUS "${FILE}: exports [${exports}]")
endif()

if(failures)
  message(FATAL_ERROR "check_pe: ${FILE}\n${failures}")
endif()
