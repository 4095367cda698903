# Per-stage costs of the voice path (analysis frame, filtering, throat, segment reverse,
# shifter ratios): nanoseconds per sample.
tm_add_bench(bench_stages ${CMAKE_CURRENT_LIST_DIR}/stages_bench.cpp)
target_link_libraries(bench_stages PRIVATE tm_voice)
