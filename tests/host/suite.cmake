target_link_libraries(${suite} PRIVATE kavarin_host)
add_dependencies(${suite} kavarin)
target_compile_definitions(${suite} PRIVATE
  KAVARIN_EXE="$<TARGET_FILE:kavarin>"
  HOST_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
if(KAVARIN_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_sources(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/runner/lsan_suppressions.cpp)
endif()
