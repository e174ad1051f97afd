# The check of the coach's claims against a real KataGo: one opt-in case of a few minutes,
# in a suite of its own so that its limit is not the engine suite's.
add_dependencies(${suite} fake_katago)
target_compile_definitions(${suite} PRIVATE FAKE_KATAGO="$<TARGET_FILE:fake_katago>")
set(suite_timeout 600)
