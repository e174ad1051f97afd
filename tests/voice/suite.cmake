# These tests talk to a real HTTP server on 127.0.0.1.
target_link_libraries(${suite} PRIVATE loopback_backend)
# The system microphone comes from the media module.
add_dependencies(${suite} kavarin_media)
