# tm-realtime: the plug-in block by block as a real-time host runs it (worst block against
# the median, page faults inside processReplacing, resident memory per instance).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(tm-realtime ${CMAKE_CURRENT_LIST_DIR}/realtime_main.cpp)
  target_compile_definitions(tm-realtime PRIVATE TM_PLUGIN_PATH="$<TARGET_FILE:TractMorph>")
  target_link_libraries(tm-realtime PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(tm-realtime TractMorph)
  tm_warnings(tm-realtime)
endif()
