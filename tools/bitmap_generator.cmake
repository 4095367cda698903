# tm-bitmap-generator: draws the editor's bitmaps (resources/bitmap_<number>.bmp).
# A host tool: it is built for the build machine only, never in a cross build.
#   ninja tm-regenerate-bitmaps   rewrites resources/*.bmp and writes PNG previews
#                                 to <build>/bitmap-preview/
if(NOT CMAKE_CROSSCOMPILING)
  set(TM_STB_INCLUDE_DIR /usr/include/stb CACHE PATH "Directory of stb_truetype.h and stb_image_write.h")
  set(TM_FONT_DIR /usr/share/fonts/truetype/liberation CACHE PATH "Directory of the Liberation Sans fonts")

  # The editor's layout table is compiled in: the skin is drawn from the rectangles the
  # editor uses, and the bitmap numbers come from resources/bitmap_numbers.h.
  add_executable(tm-bitmap-generator ${CMAKE_CURRENT_LIST_DIR}/bitmap_generator.cpp
    ${CMAKE_SOURCE_DIR}/editor/editor_layout.cpp ${CMAKE_SOURCE_DIR}/resources/bitmap_compression.cpp)
  target_include_directories(tm-bitmap-generator SYSTEM PRIVATE ${TM_STB_INCLUDE_DIR})
  target_compile_definitions(tm-bitmap-generator PRIVATE TM_FONT_DIR="${TM_FONT_DIR}")
  tm_warnings(tm-bitmap-generator)

  set(TM_BITMAP_PREVIEW_DIR ${CMAKE_BINARY_DIR}/bitmap-preview)
  add_custom_target(tm-regenerate-bitmaps
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TM_BITMAP_PREVIEW_DIR}
    COMMAND tm-bitmap-generator ${CMAKE_SOURCE_DIR}/resources ${TM_BITMAP_PREVIEW_DIR}
    DEPENDS tm-bitmap-generator
    COMMENT "Regenerating resources/bitmap_*.bmp"
    VERBATIM)
endif()
