# The journeys start the real program under a private X server, with the fake KataGo as the
# user's engine and the loopback backend (in the test process) as its backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
add_dependencies(${suite} kavarin fake_katago)
target_compile_definitions(${suite} PRIVATE
  KAVARIN_EXE="$<TARGET_FILE:kavarin>"
  FAKE_KATAGO="$<TARGET_FILE:fake_katago>"
  E2E_SHOT_DIR="${CMAKE_BINARY_DIR}/e2e-shots")
# A journey is a whole session of the program under AddressSanitizer: on a loaded machine it
# may take minutes (it waits for conditions, never for fixed times).
set(suite_timeout 300)
# What a failed journey tells about the X server it ran on is read through xcb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KAVARIN_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(${suite} PRIVATE PkgConfig::KAVARIN_XCB)
