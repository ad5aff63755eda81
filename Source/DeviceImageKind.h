#pragma once

#include <string_view>

/** The five pictures of a model. The number is the key of the loaded set; the word names the resource. */
enum class DeviceImageKind
{
    normal = 0,
    repair = 1,
    ok = 2,
    warning = 3,
    connect = 4,
};

/** "normal", "repair", "ok", "warning" or "connect". */
constexpr std::string_view deviceImageWord (DeviceImageKind kind) noexcept
{
    switch (kind)
    {
        case DeviceImageKind::normal: return "normal";
        case DeviceImageKind::repair: return "repair";
        case DeviceImageKind::ok: return "ok";
        case DeviceImageKind::warning: return "warning";
        case DeviceImageKind::connect: return "connect";
    }

    return {};
}
