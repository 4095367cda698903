# Track_DSPObject::processBlock on a voiced signal: nanoseconds per sample.
tm_add_bench(track_bench ${CMAKE_CURRENT_LIST_DIR}/track_bench.cpp)
target_link_libraries(track_bench PRIVATE tm_voice)
