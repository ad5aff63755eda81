# shellcheck shell=sh disable=SC2034 # sourced: the names are its readers'
# The maker's USB identities that the scripts look devices up by, as sysfs writes them (lower-case hex).
# Sourced by tools/run.sh, the simulator's esptool stand-in and the shell tests that find a simulated
# board's ports. The programs keep tables of their own: Source/Product.cpp for the updater, and
# tests/support/Models.h, written out apart from it, for the tests' fixtures.

# The maker's own vendor ID, which the DFU devices carry too.
maker_vid=7b3e
# Espressif's, which the ESP32-S3 wireless module's own USB serial port carries.
espressif_vid=303a
# The Tovik Stage's USB audio function, which keeps its audio chip's identity.
tovik_stage_audio_id=0d8c:0033
