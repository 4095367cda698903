# tm-voice-generator: the sung test vowel of the demo (tools/demo.sh).
add_executable(tm-voice-generator ${CMAKE_CURRENT_LIST_DIR}/voice_generator.cpp)
tm_warnings(tm-voice-generator)
