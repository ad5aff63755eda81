# shellcheck shell=bash
# Sourced by tools/simulate.sh and the road under Wine: a model's firmware package in the maker's layout.
#   write_package_images IMAGES_FOLDER FIRMWARE_FILE MCU_VERSION ESP_VERSION
# The images are random bytes that tell every block from the erased flash and from each other, for a road to
# compare; the module's images are each of a size that fits below the next one's offset, as esptool demands.
write_package_images() {
  local images=$1 firmware=$2 image
  mkdir -p "$images/ESP32bin"
  printf '%s' "$3" >"$images/version.txt"
  printf '%s' "$4" >"$images/ESP32bin/version.txt"
  head -c 262144 /dev/urandom >"$images/$firmware"
  for image in bootloader:20480 partition-table:3072 ota_data_initial:8192 esp32-fw:262144; do
    head -c "${image#*:}" /dev/urandom >"$images/ESP32bin/${image%%:*}.bin"
  done
}
