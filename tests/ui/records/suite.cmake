# These dialogs talk to the real records, feedback and account services on a loopback backend.
target_link_libraries(${suite} PRIVATE loopback_backend)
