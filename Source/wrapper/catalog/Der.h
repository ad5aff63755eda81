#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

/** Distinguished Encoding Rules, as much of them as a signed catalog needs: building values, and finding
    the few fields of a certificate that a signature names. */
namespace der
{
using Bytes = std::vector<std::uint8_t>;

namespace tag
{
constexpr std::uint8_t integer = 0x02, octetString = 0x04, null = 0x05, oid = 0x06, bmpString = 0x1E,
                       utcTime = 0x17, sequence = 0x30, set = 0x31;
}

/** One value: its tag, its length in the shortest form, its contents. */
Bytes tlv (std::uint8_t tag, std::span<const std::uint8_t> contents);

/** The contents, joined in the order given. */
Bytes sequence (std::initializer_list<Bytes> items);
/** A SET OF: the members sorted by their encodings, as DER demands. */
Bytes setOf (std::vector<Bytes> members);
/** A constructed context tag [n] around the contents: a whole value for an explicit tag, the contents of
    a constructed value for an implicit one. */
Bytes context (int number, std::span<const std::uint8_t> contents);

/** An object identifier from its dotted text; the text is the program's own, so a malformed one is a
    programming error. */
Bytes oid (std::string_view dotted);
Bytes integer (std::int64_t value);
Bytes octetString (std::span<const std::uint8_t> contents);
Bytes null();
/** UTF-16 big-endian text; the program's texts are ASCII. */
Bytes bmpString (std::string_view ascii);
/** "YYMMDDHHMMSSZ" for a time between 1950 and 2049, seconds since the epoch. */
Bytes utcTime (std::int64_t secondsSinceEpoch);

/** One value read from the front of a buffer. */
struct Value
{
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> contents;
    std::span<const std::uint8_t> whole; // tag, length and contents
};

/** Reads the value at the front; empty when the bytes do not start with one well-formed DER value (a
    multi-byte tag, an indefinite or non-minimal length, contents past the end). */
std::optional<Value> read (std::span<const std::uint8_t> bytes);

/** The contents of a value as the values inside it, in order; empty when they are not whole values. */
std::optional<std::vector<Value>> children (const Value& value);

/** The issuer name and serial number of an X.509 certificate, as a signature identifies its signer. */
struct IssuerAndSerial
{
    Bytes issuer; // the whole Name
    Bytes serial; // the whole INTEGER
};
std::optional<IssuerAndSerial> issuerAndSerial (std::span<const std::uint8_t> certificate);
} // namespace der
