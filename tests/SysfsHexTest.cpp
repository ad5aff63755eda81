/*
 * Runs sysfsHex over a table of texts: bare hex digits up to 0xFFFF give their value, anything
 * else gives none.
 */
#include "wrapper/linux/SysfsHex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

TEST (SysfsHexTest, HexDigitsOnlyUpToFfff)
{
    const struct
    {
        std::string_view text;
        // Empty means the text must be refused; "00" shows that 0 is a value.
        std::optional<int> value;
    } cases[] = {
        { "7b3e", 0x7B3E }, { "0504", 0x0504 }, { "EF", 0xEF }, { "00", 0 },
        { "ffff", 0xFFFF }, { "10000", {} },    { "", {} },     { "0x12", {} },
        { "12 ", {} },      { "-1", {} },       { "-0", {} }, // found by fuzzing: the sign was taken
    };

    for (const auto& c : cases)
        EXPECT_EQ (usb::sysfsHex (c.text), c.value) << c.text;
}
