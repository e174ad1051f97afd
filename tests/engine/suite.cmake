# The engine tests run the fake KataGo as a real child process and read real KataGo output.
add_dependencies(${suite} fake_katago)
target_compile_definitions(${suite} PRIVATE
  FAKE_KATAGO="$<TARGET_FILE:fake_katago>"
  KATAGO_FIXTURES="${folder}/data")
