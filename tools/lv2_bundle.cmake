# tm-bundle-generator: the Turtle of build/TractMorph.lv2/ (manifest, plug-in, presets), the
# VST2 bank build/TractMorph.fxb and the VST2 program files build/presets/*.fxp, from the
# effect's parameter table and the demo's settings (tools/presets.txt). A host tool, Linux
# builds with the LV2 wrapper only.
if(TM_LV2 AND NOT CMAKE_CROSSCOMPILING)
  add_executable(tm-bundle-generator ${CMAKE_CURRENT_LIST_DIR}/bundle_generator.cpp)
  target_link_libraries(tm-bundle-generator PRIVATE tm_shell tm_host_core tm_lv2)
  tm_warnings(tm-bundle-generator)

  set(TM_LV2_TURTLE ${TM_LV2_BUNDLE_DIR}/manifest.ttl ${TM_LV2_BUNDLE_DIR}/tractmorph.ttl
                    ${TM_LV2_BUNDLE_DIR}/presets.ttl)
  set(TM_LV2_UI_FLAG --ui)
  # One VST2 program file per named setting, build/presets/<name>.fxp: the names are the
  # first field of each line of the table (read again when the table changes).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/presets.txt)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/presets.txt preset_lines REGEX "^[^#|][^|]*[|]")
  set(TM_FXP_DIR ${CMAKE_BINARY_DIR}/presets)
  set(TM_FXP_FILES)
  foreach(line ${preset_lines})
    string(REGEX REPLACE "[|].*" "" preset_name "${line}")
    list(APPEND TM_FXP_FILES ${TM_FXP_DIR}/${preset_name}.fxp)
  endforeach()
  add_custom_command(
    OUTPUT ${TM_LV2_TURTLE} ${CMAKE_BINARY_DIR}/TractMorph.fxb ${TM_FXP_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TM_LV2_BUNDLE_DIR} ${TM_FXP_DIR}
    COMMAND tm-bundle-generator ${CMAKE_CURRENT_LIST_DIR}/presets.txt ${TM_LV2_BUNDLE_DIR}
            ${CMAKE_BINARY_DIR}/TractMorph.fxb ${TM_FXP_DIR} ${TM_LV2_UI_FLAG}
    DEPENDS tm-bundle-generator ${CMAKE_CURRENT_LIST_DIR}/presets.txt
    COMMENT "Writing the LV2 bundle's Turtle, TractMorph.fxb and the presets' .fxp files"
    VERBATIM)
  add_custom_target(tm-lv2-bundle ALL DEPENDS ${TM_LV2_TURTLE} tractmorph_dsp)
endif()
