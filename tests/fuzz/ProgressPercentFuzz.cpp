// Pieces of a flashing tool's output, decoded as the runner decodes what it read: any bytes at all.

#include "FuzzSupport.h"

#include "wrapper/Subprocess.h"
#include "wrapper/ToolOutputText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

using fuzzsupport::require;

namespace
{
/** Read from the end: the first '%' with digits before its blanks (the whole part, where decimals stand
    there) that are worth at most 100. */
int expectedPercent (const std::string& text)
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    for (auto sign = text.size(); sign-- > 0;)
    {
        if (text[sign] != '%')
            continue;

        auto end = sign;

        while (end > 0 && text[end - 1] == ' ')
            --end;

        auto begin = end;

        while (begin > 0 && isDigit (text[begin - 1]))
            --begin;

        if (begin == end)
            continue;

        // Decimals after a whole part: the whole part is the percentage.
        if (begin > 1 && text[begin - 1] == '.' && isDigit (text[begin - 2]))
        {
            end = begin - 1;

            for (begin = end; begin > 0 && isDigit (text[begin - 1]);)
                --begin;
        }

        // Leading zeros go first, so a long run is judged by its length alone.
        while (end - begin > 1 && text[begin] == '0')
            ++begin;

        if (const auto digits = text.substr (begin, end - begin);
            digits.size() <= 3 && std::stoi (digits) <= 100)
            return std::stoi (digits);
    }

    return -1;
}

/** Each sequence is a code point that needs exactly its length, no surrogate and not past U+10FFFF. */
bool isStrictUtf8 (const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char> (bytes[i]);
        const std::size_t length = lead < 0x80         ? 1
                                   : lead >> 5 == 0x6  ? 2
                                   : lead >> 4 == 0xE  ? 3
                                   : lead >> 3 == 0x1E ? 4
                                                       : 0;

        if (length == 0 || i + length > bytes.size())
            return false;

        std::uint32_t point = length == 1 ? lead : lead & (0x7Fu >> length);

        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (bytes[i + k]);

            if (next >> 6 != 0x2)
                return false;

            point = point << 6 | (next & 0x3Fu);
        }

        constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };

        if (point < smallest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;

        i += length;
    }

    return true;
}

std::string asciiOf (const std::string& text)
{
    std::string ascii;
    std::copy_if (text.begin(), text.end(), std::back_inserter (ascii),
                  [] (char c) { return static_cast<unsigned char> (c) < 0x80; });
    return ascii;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (fuzzsupport::asText (data, size));
    const auto text = toolOutputText (bytes);
    const auto decoded = text.toStdString();

    require (isStrictUtf8 (decoded), "the output's text is valid UTF-8");
    require (asciiOf (decoded) == asciiOf (bytes.substr (0, bytes.find ('\0'))),
             "every ASCII byte of the output is kept, in order, up to a zero byte");

    if (isStrictUtf8 (bytes))
        require (decoded == bytes.substr (0, bytes.find ('\0')), "valid UTF-8 is kept as it is");

    const auto percent = parseProgressPercent (text);

    require (percent >= -1 && percent <= 100, "a percentage is -1 or 0 to 100");
    require (percent == expectedPercent (decoded), "the last percentage of at most 100 counts");
    require (parseProgressPercent (text + " 42%") == 42, "a percentage at the end wins");
    require (parseProgressPercent ("50% " + text) == (percent == -1 ? 50 : percent),
             "a percentage at the start counts only when nothing later does");
    return 0;
}
