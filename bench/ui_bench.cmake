add_dependencies(${name} kavarin)
# The first frame's baseline: a bare Qt Widgets window with one line of Chinese text.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(minimal_window ${CMAKE_CURRENT_SOURCE_DIR}/minimal_window.cpp)
target_link_libraries(minimal_window PRIVATE Qt6::Widgets)
add_dependencies(${name} minimal_window)
target_compile_definitions(${name} PRIVATE
  KAVARIN_EXE="$<TARGET_FILE:kavarin>"
  MINIMAL_WINDOW_EXE="$<TARGET_FILE:minimal_window>")
