# The game screen plays against the fake KataGo, run as a real child process, and talks to
# a real HTTP server on 127.0.0.1.
add_dependencies(${suite} fake_katago)
target_compile_definitions(${suite} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>")
target_link_libraries(${suite} PRIVATE loopback_backend)
# The screens' pictures, for a person to look at, go into the build tree.
target_compile_definitions(${suite} PRIVATE UI_SHOT_DIR="${CMAKE_BINARY_DIR}/ui-shots")
