# These tests talk to a real HTTP server on 127.0.0.1.
target_link_libraries(${suite} PRIVATE loopback_backend)
