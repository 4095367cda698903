# tm_read_bitmap_numbers(HEADER OUT): the resource numbers of the editor's bitmaps, in list
# order, from the X(name, number) lines of resources/bitmap_numbers.h. Used by the build
# (resources/CMakeLists.txt) and by the test of the committed files; an entry it cannot
# read, or no entry at all, is a fatal error.
function(tm_read_bitmap_numbers header out)
  # The entries are lines of a macro: drop the line continuations before splitting, as a
  # trailing backslash would escape CMake's list separator.
  file(READ ${header} text)
  string(REPLACE "\\\n" "\n" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "\n *X\\([^\n]*" entries "${text}")
  set(numbers "")
  foreach(line ${entries})
    if(NOT line MATCHES "^\n *X\\(k[A-Za-z0-9]+, *([0-9]+)\\)")
      message(FATAL_ERROR "${header}: cannot read the entry \"${line}\"")
    endif()
    list(APPEND numbers ${CMAKE_MATCH_1})
  endforeach()
  if(NOT numbers)
    message(FATAL_ERROR "${header}: no X(name, number) entries found")
  endif()
  set(${out} ${numbers} PARENT_SCOPE)
endfunction()

# The larger scales the bitmaps are also drawn at, in percent (kScaledBitmapPercents of
# resources/bitmap_numbers.h): files bitmap_<n>_<percent>.tmz (BMP files compressed as
# resources/bitmap_compression.h describes), resource number
# <n> + TM_BITMAP_SCALE_OFFSET_<percent>.
set(TM_BITMAP_SCALES 150 200)
set(TM_BITMAP_SCALE_OFFSET_150 20000)
set(TM_BITMAP_SCALE_OFFSET_200 40000)
