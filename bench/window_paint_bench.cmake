# The window is painted in a real X server (a private Xvfb with openbox).
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${name} PRIVATE Qt6::Test)
