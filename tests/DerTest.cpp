#include "wrapper/catalog/Der.h"

#include <gtest/gtest.h>

namespace
{
using der::Bytes;

struct EncodingCase
{
    const char* name;
    Bytes encoded;
    Bytes expected; // from X.690's rules, worked by hand
};

class DerEncoding : public testing::TestWithParam<EncodingCase>
{
};

TEST_P (DerEncoding, GivesTheCanonicalBytes)
{
    EXPECT_EQ (GetParam().encoded, GetParam().expected);
}

const EncodingCase encodingCases[] = {
    { "IntegerZero", der::integer (0), { 0x02, 0x01, 0x00 } },
    { "IntegerNeedsALeadingZero", der::integer (128), { 0x02, 0x02, 0x00, 0x80 } },
    { "Integer512", der::integer (512), { 0x02, 0x02, 0x02, 0x00 } },
    { "IntegerNameValueFlags", der::integer (0x10010001), { 0x02, 0x04, 0x10, 0x01, 0x00, 0x01 } },
    { "IntegerMinusOne", der::integer (-1), { 0x02, 0x01, 0xFF } },
    { "IntegerMinus129", der::integer (-129), { 0x02, 0x02, 0xFF, 0x7F } },
    { "OidSignedData",
      der::oid ("1.2.840.113549.1.7.2"),
      { 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02 } },
    { "OidSha256",
      der::oid ("2.16.840.1.101.3.4.2.1"),
      { 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01 } },
    { "OidArcOf311",
      der::oid ("1.3.6.1.4.1.311.10.1"),
      { 0x06, 0x09, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x0A, 0x01 } },
    { "Null", der::null(), { 0x05, 0x00 } },
    { "BmpString", der::bmpString ("Fi"), { 0x1E, 0x04, 0x00, 0x46, 0x00, 0x69 } },
    { "UtcTimeEpoch",
      der::utcTime (0),
      { 0x17, 0x0D, '7', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z' } },
    // 2027-01-05 09:13:30 UTC
    { "UtcTimeThisCentury",
      der::utcTime (1799140410),
      { 0x17, 0x0D, '2', '7', '0', '1', '0', '5', '0', '9', '1', '3', '3', '0', 'Z' } },
    { "SetOfSortsItsMembers",
      der::setOf ({ der::integer (2), der::null(), der::integer (1) }),
      { 0x31, 0x08, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02, 0x05, 0x00 } },
    { "ContextTag", der::context (2, der::null()), { 0xA2, 0x02, 0x05, 0x00 } },
};

INSTANTIATE_TEST_SUITE_P (Values, DerEncoding, testing::ValuesIn (encodingCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (DerEncoding, LengthsTakeTheShortestForm)
{
    const auto header = [] (std::size_t length)
    {
        const auto value = der::octetString (Bytes (length, 0xAB));
        return Bytes (value.begin(), value.end() - static_cast<std::ptrdiff_t> (length));
    };

    EXPECT_EQ (header (127), (Bytes { 0x04, 0x7F }));
    EXPECT_EQ (header (128), (Bytes { 0x04, 0x81, 0x80 }));
    EXPECT_EQ (header (255), (Bytes { 0x04, 0x81, 0xFF }));
    EXPECT_EQ (header (256), (Bytes { 0x04, 0x82, 0x01, 0x00 }));
    EXPECT_EQ (header (70000), (Bytes { 0x04, 0x83, 0x01, 0x11, 0x70 }));
}

TEST (DerReading, ReadsWhatTheEncoderWroteAndRefusesMalformedStarts)
{
    const auto value = der::sequence ({ der::integer (5), der::octetString (Bytes (300, 1)) });
    const auto read = der::read (value);
    ASSERT_TRUE (read);
    EXPECT_EQ (read->tag, der::tag::sequence);
    EXPECT_EQ (read->whole.size(), value.size());
    const auto parts = der::children (*read);
    ASSERT_TRUE (parts);
    ASSERT_EQ (parts->size(), 2u);
    EXPECT_EQ (parts->at (1).contents.size(), 300u);

    for (const Bytes& malformed :
         { Bytes { 0x30 }, Bytes { 0x30, 0x80, 0x00, 0x00 }, Bytes { 0x30, 0x81, 0x05, 0, 0, 0, 0, 0 },
           Bytes { 0x30, 0x82, 0x00, 0x85 }, Bytes { 0x30, 0x03, 0x02, 0x01 },
           Bytes { 0x1F, 0x81, 0x01, 0x00 } })
        EXPECT_FALSE (der::read (malformed))
            << "first byte " << int (malformed[0]) << ", size " << malformed.size();

    // A value whose contents are not whole values has no children.
    const Bytes cut { 0x30, 0x03, 0x02, 0x05, 0x01 };
    EXPECT_FALSE (der::children (*der::read (cut)));
}
} // namespace
