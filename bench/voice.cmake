# Voice DSP object: Morph_DSPObject::processBlock per sample at 44.1 kHz, with default
# settings and with every feature on.
tm_add_bench(bench_voice voice_bench.cpp)
target_link_libraries(bench_voice PRIVATE tm_voice)
