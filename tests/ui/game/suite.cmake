# The home page plays against the fake KataGo, run as a real child process.
add_dependencies(${suite} fake_katago)
target_compile_definitions(${suite} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>")
# The sound settings and about dialogs talk to a loopback backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
