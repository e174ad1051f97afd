add_dependencies(${name} kavarin)
target_compile_definitions(${name} PRIVATE KAVARIN_EXE="$<TARGET_FILE:kavarin>")
