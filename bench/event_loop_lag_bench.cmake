# The game is played against the fake KataGo, by clicks on the board.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${name} PRIVATE Qt6::Test)
if(NOT TARGET fake_katago)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fakes/fake_katago ${CMAKE_BINARY_DIR}/tests/fakes/fake_katago)
endif()
add_dependencies(${name} fake_katago)
target_compile_definitions(${name} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>")
