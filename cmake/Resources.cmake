# Files compiled into the program. A resource's name is its file name with "." as "_" and "-" dropped.
set(SENTROX_RESOURCES
  "${SENTROX_FONT_DIR}/Roboto-Bold.ttf"
  "${SENTROX_FONT_DIR}/Roboto-Medium.ttf"
  "${SENTROX_FONT_DIR}/Roboto-Regular.ttf"
)
