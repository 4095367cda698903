# tm-vst3-presets: the demo's presets as VST 3 preset files, build/presets/vst3/<name>.vstpreset,
# made from the VST2 program files of tools/lv2_bundle.cmake (the same values) and the
# effect's class id (platform/vst3/tractmorph_vst3.h). A host tool of the Linux build.
if(TM_LV2 AND NOT CMAKE_CROSSCOMPILING)
  add_executable(tm-vst3-presets ${CMAKE_CURRENT_LIST_DIR}/vst3_presets.cpp)
  target_link_libraries(tm-vst3-presets PRIVATE tm_core)
  tm_warnings(tm-vst3-presets)

  set(TM_VST3_PRESET_DIR ${CMAKE_BINARY_DIR}/presets/vst3)
  set(TM_VST3_PRESET_FILES)
  foreach(fxp ${TM_FXP_FILES})
    get_filename_component(preset_name ${fxp} NAME_WE)
    list(APPEND TM_VST3_PRESET_FILES ${TM_VST3_PRESET_DIR}/${preset_name}.vstpreset)
  endforeach()
  add_custom_command(
    OUTPUT ${TM_VST3_PRESET_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TM_VST3_PRESET_DIR}
    COMMAND tm-vst3-presets ${TM_VST3_CLASS_ID_TEXT} ${TM_VST3_PRESET_DIR} ${TM_FXP_FILES}
    DEPENDS tm-vst3-presets ${TM_FXP_FILES}
    COMMENT "Writing the presets' .vstpreset files"
    VERBATIM)
  add_custom_target(tm-vst3-presets-files ALL DEPENDS ${TM_VST3_PRESET_FILES})
endif()
