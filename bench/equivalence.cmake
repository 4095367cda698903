# tm-equivalence: the voice object against its frozen pre-optimisation copy on the test
# voices and the bench's spoken voice (worst relative RMS error, periods identical).
file(GLOB TM_EQUIVALENCE_REFERENCE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/voice/reference/*.cpp)
add_executable(tm-equivalence ${CMAKE_CURRENT_LIST_DIR}/equivalence_main.cpp ${TM_EQUIVALENCE_REFERENCE})
target_link_libraries(tm-equivalence PRIVATE tm_voice)
tm_warnings(tm-equivalence)
