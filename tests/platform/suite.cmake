# The module tests load the media module from beside the app library.
add_dependencies(${suite} kavarin_media)
