# Files compiled into the program. A resource's name is its file name with "." as "_" and "-" dropped.
set(SENTROX_RESOURCES
  "${SENTROX_FONT_DIR}/Roboto-Bold.ttf"
  "${SENTROX_FONT_DIR}/Roboto-Medium.ttf"
  "${SENTROX_FONT_DIR}/Roboto-Regular.ttf"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/help_icon.png"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/loading_loop_rim.png"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/sentrox_connect.png"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/sentrox_normal.png"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/sentrox_ok.png"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/sentrox_repair.png"
  "${CMAKE_CURRENT_SOURCE_DIR}/Resources/sentrox_warning.png"
)
