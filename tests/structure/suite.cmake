# The structure tests read the source tree, and know Qt's widget headers by the folder
# that holds them.
get_target_property(kavarin_qt_include_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
set(kavarin_qt_widgets_dir "")
foreach(dir ${kavarin_qt_include_dirs})
  if(dir MATCHES "/QtWidgets$")
    set(kavarin_qt_widgets_dir ${dir})
  endif()
endforeach()
target_compile_definitions(${suite} PRIVATE
  KAVARIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  KAVARIN_QT_WIDGETS_DIR="${kavarin_qt_widgets_dir}")
