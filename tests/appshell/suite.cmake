# These tests talk to a real HTTP server on 127.0.0.1.
target_link_libraries(${suite} PRIVATE loopback_backend)
# The web view tests load the QtWebEngine module and look into its profiles and views.
add_dependencies(${suite} kavarin_webengine)
target_link_libraries(${suite} PRIVATE Qt6::WebEngineCore Qt6::WebEngineWidgets)
# The web view tests start QtWebEngine, whose Chromium leaks at exit.
if(KAVARIN_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_sources(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/runner/lsan_suppressions.cpp)
endif()
