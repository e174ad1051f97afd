# These dialogs talk to the real account service on a loopback backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
