# The support contact line fetches from a loopback backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
