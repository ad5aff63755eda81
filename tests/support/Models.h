#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace testsupport
{
/** The five models as the maker publishes them, written out here by hand: fixtures take file names,
    folders and identities from this table, never from the product records under test, so that a wrong
    value in those records fails the tests instead of being copied into their expectations. */
struct Model
{
    std::string_view name;
    std::string_view slug;
    std::string_view firmwareFile;        // the main firmware image in Images/<slug>/
    std::uint16_t dfuPid;                 // 0x7B3E:dfuPid in DFU mode
    std::array<std::uint16_t, 2> cdcPids; // the control port's identities, zero for a Tovik
};

inline constexpr std::uint16_t makerVid = 0x7B3E;
inline constexpr std::uint16_t espressifVid = 0x303A;

inline constexpr Model sentrox60 { "Sentrox 60", "sentrox-60", "mcu-fw.bin", 0x0502, { 0x0506, 0x0507 } };
inline constexpr Model sentrox30 { "Sentrox 30", "sentrox-30", "mcu-fw.bin", 0x0504, { 0x0507, 0x0506 } };
inline constexpr Model tovikDuo { "Tovik Duo", "tovik-duo", "tovik-duo-fw.bin", 0x0232, { 0, 0 } };
inline constexpr Model tovikRim { "Tovik Rim", "tovik-rim", "tovik-rim-fw.bin", 0x0252, { 0, 0 } };
inline constexpr Model tovikStage { "Tovik Stage", "tovik-stage", "tovik-stage-fw.bin", 0x0222, { 0, 0 } };

inline constexpr std::array<const Model*, 5> allModels { &sentrox60, &sentrox30, &tovikDuo, &tovikRim,
                                                         &tovikStage };

/** The wireless module's image set in the order it is written, with the flash offset of each file. */
struct ModuleImage
{
    std::string_view file;
    std::uint32_t offset;
};

inline constexpr std::array<ModuleImage, 4> moduleImages { { { "bootloader.bin", 0x0 },
                                                             { "partition-table.bin", 0x8000 },
                                                             { "ota_data_initial.bin", 0xd000 },
                                                             { "esp32-fw.bin", 0x10000 } } };

/** Where the main firmware is written in the DFU device's memory. */
inline constexpr std::uint32_t mcuFlashAddress = 0x90000000;
} // namespace testsupport
