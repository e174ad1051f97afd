# The game is played against the real KataGo shared beside the clone, when it is there; the
# sandbox's helpers name the fake too.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${name} PRIVATE Qt6::Test)
if(NOT TARGET fake_katago)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fakes/fake_katago ${CMAKE_BINARY_DIR}/tests/fakes/fake_katago)
endif()
target_compile_definitions(${name} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>"
  KAVARIN_SHARED_KATAGO="${PROJECT_SOURCE_DIR}/../shared/katago")
# The tracer's stacks (KAVARIN_LAG_TRACE=stack) name the program's own functions.
target_link_options(${name} PRIVATE -rdynamic)
