# Oversampling frame: cost of processHostBlock per host sample at 96 and 192 kHz.
tm_add_bench(bench_frame frame_bench.cpp)
target_link_libraries(bench_frame PRIVATE tm_dsp)
