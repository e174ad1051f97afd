target_link_libraries(${suite} PRIVATE kavarin_host)
add_dependencies(${suite} kavarin)
target_compile_definitions(${suite} PRIVATE
  KAVARIN_EXE="$<TARGET_FILE:kavarin>"
  HOST_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
if(KAVARIN_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_sources(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/runner/lsan_suppressions.cpp)
endif()
# The real X session tests: the fake engine as the user's KataGo, and xcb to look at and
# destroy the window as another program would. Each is a whole session of the program under
# AddressSanitizer, as a journey is: on a loaded machine it may take minutes.
set(suite_timeout 300)
add_dependencies(${suite} fake_katago)
target_compile_definitions(${suite} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>"
  X_SHOT_DIR="${CMAKE_BINARY_DIR}/e2e-shots")
find_package(PkgConfig REQUIRED)
pkg_check_modules(KAVARIN_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(${suite} PRIVATE PkgConfig::KAVARIN_XCB)
