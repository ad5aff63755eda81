#pragma once

#include "IdentifiedBoard.h"
#include "Product.h"

namespace testsupport
{
/** Detection is one-way in the product: a test that detects or sets a model starts from none and takes its
    model back when it ends, and forgets the board it was identified on, so that the tests after it in the
    same process start from none too. */
class DetectionUndo
{
public:
    DetectionUndo() : previous (product::detectedProduct.exchange (nullptr))
    {
        product::forgetIdentifiedBoardForTests();
    }

    ~DetectionUndo()
    {
        product::forgetIdentifiedBoardForTests();
        product::detectedProduct.store (previous);
    }

    DetectionUndo (const DetectionUndo&) = delete;
    DetectionUndo& operator= (const DetectionUndo&) = delete;

private:
    const ProductConfig* previous;
};
} // namespace testsupport
