# The controller tests drive the fake KataGo as a real child process.
add_dependencies(${suite} fake_katago)
target_compile_definitions(${suite} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>")
# The user-switch tests sign in against a loopback backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
# Some scenarios read what a real KataGo printed (the engine suite's data).
target_compile_definitions(${suite} PRIVATE KATAGO_FIXTURES="${folder}/../engine/data")
