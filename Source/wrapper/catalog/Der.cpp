#include "wrapper/catalog/Der.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace der
{
namespace
{
void appendLength (Bytes& out, std::size_t length)
{
    if (length < 0x80)
    {
        out.push_back (static_cast<std::uint8_t> (length));
        return;
    }

    Bytes digits;
    for (auto rest = length; rest != 0; rest >>= 8)
        digits.insert (digits.begin(), static_cast<std::uint8_t> (rest & 0xFF));

    out.push_back (static_cast<std::uint8_t> (0x80 | digits.size()));
    out.insert (out.end(), digits.begin(), digits.end());
}

void appendBase128 (Bytes& out, std::uint64_t value)
{
    Bytes digits { static_cast<std::uint8_t> (value & 0x7F) };
    for (value >>= 7; value != 0; value >>= 7)
        digits.insert (digits.begin(), static_cast<std::uint8_t> (0x80 | (value & 0x7F)));

    out.insert (out.end(), digits.begin(), digits.end());
}

Bytes joined (std::initializer_list<Bytes> items)
{
    Bytes out;
    for (const auto& item : items)
        out.insert (out.end(), item.begin(), item.end());
    return out;
}
} // namespace

Bytes tlv (std::uint8_t tag, std::span<const std::uint8_t> contents)
{
    Bytes out { tag };
    appendLength (out, contents.size());
    out.insert (out.end(), contents.begin(), contents.end());
    return out;
}

Bytes sequence (std::initializer_list<Bytes> items)
{
    return tlv (tag::sequence, joined (items));
}

Bytes setOf (std::vector<Bytes> members)
{
    // Shorter encodings sort as if padded with zeros, which a plain lexicographic compare gives.
    std::sort (members.begin(), members.end());

    Bytes contents;
    for (const auto& member : members)
        contents.insert (contents.end(), member.begin(), member.end());
    return tlv (tag::set, contents);
}

Bytes context (int number, std::span<const std::uint8_t> contents)
{
    assert (number >= 0 && number < 31);
    return tlv (static_cast<std::uint8_t> (0xA0 | number), contents);
}

Bytes oid (std::string_view dotted)
{
    std::vector<std::uint64_t> arcs;
    for (auto rest = dotted;;)
    {
        std::uint64_t arc = 0;
        const auto [end, error] = std::from_chars (rest.data(), rest.data() + rest.size(), arc);
        assert (error == std::errc() && end != rest.data());
        arcs.push_back (arc);
        rest.remove_prefix (static_cast<std::size_t> (end - rest.data()));
        if (rest.empty())
            break;
        assert (rest.front() == '.');
        rest.remove_prefix (1);
    }
    assert (arcs.size() >= 2 && arcs[0] <= 2 && (arcs[0] == 2 || arcs[1] < 40));

    Bytes contents;
    appendBase128 (contents, arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        appendBase128 (contents, arcs[i]);
    return tlv (tag::oid, contents);
}

Bytes integer (std::int64_t value)
{
    Bytes contents;
    for (int shift = 56; shift >= 0; shift -= 8)
        contents.push_back (static_cast<std::uint8_t> ((static_cast<std::uint64_t> (value) >> shift) & 0xFF));

    // Two's complement in the fewest bytes: drop a leading byte that only repeats the next one's sign.
    while (contents.size() > 1 && ((contents[0] == 0x00 && (contents[1] & 0x80) == 0) ||
                                   (contents[0] == 0xFF && (contents[1] & 0x80) != 0)))
        contents.erase (contents.begin());

    return tlv (tag::integer, contents);
}

Bytes octetString (std::span<const std::uint8_t> contents)
{
    return tlv (tag::octetString, contents);
}

Bytes null()
{
    return tlv (tag::null, {});
}

Bytes bmpString (std::string_view ascii)
{
    Bytes contents;
    for (const char c : ascii)
    {
        assert (static_cast<unsigned char> (c) < 0x80);
        contents.push_back (0);
        contents.push_back (static_cast<std::uint8_t> (c));
    }
    return tlv (tag::bmpString, contents);
}

Bytes utcTime (std::int64_t secondsSinceEpoch)
{
    using namespace std::chrono;
    const sys_seconds time { seconds { secondsSinceEpoch } };
    const auto day = floor<days> (time);
    const year_month_day date { day };
    const hh_mm_ss clock { time - day };
    const int year = static_cast<int> (date.year());
    assert (year >= 1950 && year < 2050);

    char text[16];
    std::snprintf (text, sizeof text, "%02d%02u%02u%02d%02d%02dZ", year % 100,
                   static_cast<unsigned> (date.month()), static_cast<unsigned> (date.day()),
                   static_cast<int> (clock.hours().count()), static_cast<int> (clock.minutes().count()),
                   static_cast<int> (clock.seconds().count()));
    const std::string_view view { text };
    return tlv (tag::utcTime, { reinterpret_cast<const std::uint8_t*> (view.data()), view.size() });
}

std::optional<Value> read (std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2 || (bytes[0] & 0x1F) == 0x1F)
        return std::nullopt;

    std::size_t length = bytes[1];
    std::size_t header = 2;

    if (length & 0x80)
    {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || bytes.size() < 2 + count || bytes[2] == 0)
            return std::nullopt;

        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | bytes[2 + i];

        if (length < 0x80)
            return std::nullopt;
        header += count;
    }

    if (length > bytes.size() - header)
        return std::nullopt;

    return Value { bytes[0], bytes.subspan (header, length), bytes.first (header + length) };
}

std::optional<std::vector<Value>> children (const Value& value)
{
    std::vector<Value> found;
    for (auto rest = value.contents; ! rest.empty();)
    {
        const auto child = read (rest);
        if (! child)
            return std::nullopt;
        found.push_back (*child);
        rest = rest.subspan (child->whole.size());
    }
    return found;
}

std::optional<IssuerAndSerial> issuerAndSerial (std::span<const std::uint8_t> certificate)
{
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber, signature,
    // issuer, ... }, ... }
    const auto outer = read (certificate);
    if (! outer || outer->tag != tag::sequence || outer->whole.size() != certificate.size())
        return std::nullopt;

    const auto parts = children (*outer);
    if (! parts || parts->empty() || parts->front().tag != tag::sequence)
        return std::nullopt;

    const auto fields = children (parts->front());
    if (! fields)
        return std::nullopt;

    const std::size_t first = (! fields->empty() && fields->front().tag == 0xA0) ? 1 : 0;
    if (fields->size() < first + 3)
        return std::nullopt;

    const auto& serial = (*fields)[first];
    const auto& issuer = (*fields)[first + 2];
    if (serial.tag != tag::integer || issuer.tag != tag::sequence)
        return std::nullopt;

    return IssuerAndSerial { { issuer.whole.begin(), issuer.whole.end() },
                             { serial.whole.begin(), serial.whole.end() } };
}
} // namespace der
