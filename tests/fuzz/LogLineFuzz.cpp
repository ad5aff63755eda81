// Log lines for any level, channel name and message bytes.

#include "FuzzSupport.h"

#include "vl/log/Level.h"
#include "vl/log/LineFormat.h"
#include "vl/log/Record.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <string>
#include <string_view>

using fuzzsupport::require;

namespace
{
// Call sites with chosen file names; they are defined at the end because #line renames what follows.
std::source_location slashPathSite();
std::source_location backslashPathSite();
std::source_location mixedSeparatorsSite();
std::source_location bareNameSite();
std::source_location emptyNameSite();

// No #line stands before this function, so its location carries this file's own name and line as
// the build gives them.
std::source_location ownSite()
{
    return std::source_location::current();
}

std::source_location noFileSite()
{
    return {};
}

// Functions, not stored locations, so that each can build its location inside its own body. The
// first input byte picks by remainder: 9 % 7 is 2, slashPathSite. Reordering or adding entries
// changes which site a kept input reaches.
constexpr std::array sites { noFileSite,          ownSite,      slashPathSite, backslashPathSite,
                             mixedSeparatorsSite, bareNameSite, emptyNameSite };

std::string expectedLevelField (std::int32_t level)
{
    std::string name;

    switch (level)
    {
        case 0: name = "DEBUG"; break;
        case 1: name = "INFO"; break;
        case 2: name = "WARN"; break;
        case 3: name = "ERROR"; break;
        default: name = "UNKNOWN"; break;
    }

    // Pads short names to five columns, so INFO becomes "[INFO ]". The max keeps the seven letters
    // of UNKNOWN, which a plain resize to 5 would cut.
    name.resize (std::max<std::size_t> (name.size(), 5), ' ');
    return "[" + name + "]";
}

/** The name centred in 11 columns, the odd space on the right; for ASCII names, one column a byte. */
std::string expectedChannelField (const std::string& name)
{
    // The sizes are unsigned, so a name of 11 bytes or more must skip the subtraction. A four-byte
    // name leaves 7 blanks: 3 on the left, 4 on the right.
    const auto fill = name.size() < 11 ? 11 - name.size() : 0;
    return "<" + std::string (fill / 2, ' ') + name + std::string (fill - fill / 2, ' ') + ">";
}

std::string expectedLocationField (const std::source_location& location)
{
    const std::string_view file = location.file_name();

    if (file.empty())
        return "{unknown}";

    const auto separator = file.find_last_of ("/\\");
    const auto base = separator == std::string_view::npos ? file : file.substr (separator + 1);
    return "{" + std::string (base) + ":" + std::to_string (location.line()) + "}";
}

/** Whether the field is "<", blanks, the name, blanks and ">". */
bool standsWholeBetweenBlanks (std::string_view field, std::string_view name)
{
    // The length check comes first: it guarantees at least two characters, so front, back and the
    // size minus 2 below are valid even for an empty field.
    if (field.size() < name.size() + 2 || field.front() != '<' || field.back() != '>')
        return false;

    const auto inside = field.substr (1, field.size() - 2);
    const auto isBlank = [] (char c) { return c == ' '; };

    for (std::size_t left = 0; left + name.size() <= inside.size(); ++left)
        if (inside.compare (left, name.size(), name) == 0 &&
            std::all_of (inside.begin(), inside.begin() + static_cast<std::ptrdiff_t> (left), isBlank) &&
            std::all_of (inside.begin() + static_cast<std::ptrdiff_t> (left + name.size()), inside.end(),
                         isBlank))
            return true;

    return false;
}

bool isAscii (const std::string& text)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of (text.begin(), text.end(),
                        [] (char c) { return static_cast<unsigned char> (c) < 0x80; });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A byte for the site, four for the level, then the channel's name up to a zero byte and the message.
    if (size < 5)
        return 0;

    const auto& site = sites[data[0] % sites.size()];
    std::int32_t level = 0;
    // Copied bytewise because data + 1 need not be aligned for an int32. Any value may result,
    // negative ones included; all outside 0 to 3 are expected as UNKNOWN.
    std::memcpy (&level, data + 1, sizeof level);

    auto rest = fuzzsupport::asText (data + 5, size - 5);
    const auto zero = rest.find ('\0');
    // Without a zero byte the whole rest is message and the channel stays empty. With "usb", a
    // zero and "hi", the channel is "usb" and the message "hi"; later zeros stay in the message.
    const std::string channel (zero == std::string_view::npos ? std::string_view {} : rest.substr (0, zero));
    const auto message = zero == std::string_view::npos ? rest : rest.substr (zero + 1);

    // The record holds the channel's address, so the string must outlive both format calls.
    const vl::log::Record record { level, &channel, site() };
    const auto prefix = vl::log::formatPrefix (record);
    const auto line = vl::log::formatLine (record, message);

    require (line == prefix + " " + std::string (message) + "\n",
             "a line is the prefix, a blank, the message unchanged and a line feed");

    const auto levelField = expectedLevelField (level);
    const auto locationField = expectedLocationField (record.location);
    require (prefix.starts_with (levelField), "the prefix starts with the level");
    require (prefix.ends_with (locationField), "the prefix ends with the location");

    // The two checks above must come first. The level field holds no brace and the location field
    // starts with one, so they cannot overlap and the length left between them cannot wrap below
    // zero.
    const auto channelField =
        prefix.substr (levelField.size(), prefix.size() - levelField.size() - locationField.size());

    if (channel.empty())
    {
        require (channelField.empty(), "the default channel has no field");
    }
    else if (isAscii (channel))
    {
        require (channelField == expectedChannelField (channel), "a name is centred in 11 columns");
    }
    else
    {
        // Columns of other text are the formatting library's business; the name is still there whole.
        require (standsWholeBetweenBlanks (channelField, channel),
                 "a name stands whole between blanks in angle brackets");
    }

    const auto lineFeeds = [] (std::string_view text) { return std::count (text.begin(), text.end(), '\n'); };
    require (lineFeeds (line) == 1 + lineFeeds (channel) + lineFeeds (message),
             "the only line feeds are the line's own and those of the name and the message");
    return 0;
}

// Nothing but these sites may follow: each #line renames the rest of the file.
namespace
{
// An empty name with a real line number: the expected field is still "{unknown}", without the 5.
std::source_location emptyNameSite()
{
#line 5 ""
    return std::source_location::current();
}

std::source_location mixedSeparatorsSite()
{
#line 8 "/dev\\updater/Probe.cpp"
    return std::source_location::current();
}

std::source_location bareNameSite()
{
#line 1234 "Bare.cpp"
    return std::source_location::current();
}

// The #line string takes escapes, so each pair of backslashes is one in the file name, and the
// expected field is "{DfuPort.cpp:41}".
std::source_location backslashPathSite()
{
#line 41 "C:\\dev\\updater\\Source\\DfuPort.cpp"
    return std::source_location::current();
}

std::source_location slashPathSite()
{
#line 297 "/home/dev/updater/Source/F"
    return std::source_location::current();
}
} // namespace
