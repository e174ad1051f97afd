# These dialogs talk to the real account service on a loopback backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
# The QR codes are decoded back with zbar.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KAVARIN_ZBAR REQUIRED IMPORTED_TARGET zbar)
target_link_libraries(${suite} PRIVATE PkgConfig::KAVARIN_ZBAR)
# The web view test's X server is looked at through xcb when it fails.
pkg_check_modules(KAVARIN_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(${suite} PRIVATE PkgConfig::KAVARIN_XCB)
# The web view test under a real X server starts QtWebEngine, whose Chromium leaks at exit.
add_dependencies(${suite} kavarin_webengine)
if(KAVARIN_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_sources(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/runner/lsan_suppressions.cpp)
endif()
