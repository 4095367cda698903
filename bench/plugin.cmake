# The plug-in through its binary interface: processReplacing per host sample at 44.1, 96
# and 192 kHz, memory per instance, and 64 instances on one core.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  tm_add_bench(bench_plugin ${CMAKE_CURRENT_LIST_DIR}/plugin_bench.cpp)
  target_compile_definitions(bench_plugin PRIVATE TM_PLUGIN_PATH="$<TARGET_FILE:TractMorph>")
  target_link_libraries(bench_plugin PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(bench_plugin TractMorph)
endif()
