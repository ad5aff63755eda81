#include "IdentifiedBoard.h"

#include "Product.h"
#include "wrapper/UsbPlace.h"

#include <mutex>

namespace product
{
namespace
{
struct Board
{
    const ProductConfig* model = nullptr; // the detected model it was claimed for
    std::string place;
};

/** Held across the claim, so that no reader sees the model set without its place. */
std::mutex& boardLock()
{
    // Never destroyed: a task left running while the process ends may still ask.
    static auto& lock = *new std::mutex;
    return lock;
}

Board& board()
{
    static auto& identified = *new Board;
    return identified;
}
} // namespace

bool claimBoard (const ProductConfig& model, const std::string& devicePath)
{
    const std::lock_guard guard (boardLock());
    const ProductConfig* expected = nullptr;

    if (! detectedProduct.compare_exchange_strong (expected, &model))
        return false;

    board() = { &model, usb::boardPlaceOf (devicePath) };
    return true;
}

std::optional<std::string> identifiedBoardPlace()
{
    const std::lock_guard guard (boardLock());
    const auto* detected = detectedProduct.load();

    // A model set without a board (or one set again since) has no place of its own.
    if (detected == nullptr || board().model != detected || board().place.empty())
        return std::nullopt;

    return board().place;
}

void forgetIdentifiedBoardForTests()
{
    const std::lock_guard guard (boardLock());
    board() = {};
}
} // namespace product
