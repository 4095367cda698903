# Runs the bitmap generator into SCRATCH and requires that it writes exactly the set of
# bitmap_*.bmp and bitmap_*.tmz files committed in RESOURCES, each byte-identical, and that this set is
# exactly the list of resource numbers in RESOURCES/bitmap_numbers.h, each at 100 % and at
# every larger scale (from which the build
# makes the embedded table and the Windows resource script). READER is
# cmake/bitmap_numbers.cmake.
foreach(var GENERATOR SCRATCH RESOURCES READER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compare_bitmaps.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${rc}")
endif()

file(GLOB generated RELATIVE ${SCRATCH} ${SCRATCH}/bitmap_*.bmp ${SCRATCH}/bitmap_*.tmz)
file(GLOB committed RELATIVE ${RESOURCES} ${RESOURCES}/bitmap_*.bmp ${RESOURCES}/bitmap_*.tmz)
list(SORT generated)
list(SORT committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "file sets differ:\n generated: ${generated}\n committed: ${committed}")
endif()
list(LENGTH generated count)
if(count EQUAL 0)
  message(FATAL_ERROR "the generator wrote no bitmap")
endif()

set(mismatches "")
foreach(f ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${f} ${RESOURCES}/${f}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND mismatches ${f})
  endif()
endforeach()
if(mismatches)
  message(FATAL_ERROR "committed bitmaps differ from the generator's output: ${mismatches}\n"
                      "(regenerate with: ninja tm-regenerate-bitmaps)")
endif()

# Every committed bitmap is in the list of resource numbers, and nothing else is.
include(${READER})
tm_read_bitmap_numbers(${RESOURCES}/bitmap_numbers.h numbers)
set(listed "")
foreach(n ${numbers})
  list(APPEND listed bitmap_${n}.bmp)
  foreach(percent ${TM_BITMAP_SCALES})
    list(APPEND listed bitmap_${n}_${percent}.tmz)
  endforeach()
endforeach()
list(SORT listed)
if(NOT listed STREQUAL committed)
  message(FATAL_ERROR "bitmap_numbers.h lists ${listed}, resources/ holds ${committed}")
endif()
message(STATUS "${count} bitmaps match the generator")
