/*
 * Checks base64 decoding and encoding against fixed strings. The lenient decoder yields bytes or
 * nothing, while the strict one also gives an error text that is compared word for word. The
 * encoder is tied to the strict decoder by a round trip at the end.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Carries a refusal through as nullopt, so a refused text can't pass for the empty result of "".
std::optional<std::string> decoded(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, Rfc4648TestVectorsWithAndWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"Zg==", "f"},     {"Zm8=", "fo"},       {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
      {"Zg", "f"},      {"Zm8", "fo"},     {"Zm9vYg", "foob"},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(decoded(text), std::string(plain)) << text;
}

TEST(Base64, AllSixtyFourCharactersAndBinary) {
  // '+' is 62 and '/' is 63, so the bits 111110 111111 111110 111111 regroup into FB FF BF.
  EXPECT_EQ(base64_decode("+/+/"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
  EXPECT_EQ(base64_decode("AP8="), (std::vector<std::uint8_t>{0x00, 0xFF}));
}

TEST(Base64, Refusals) {
  for (const char* text : {"Zg=", "Z", "Zm9vY", "Zg===", "Z===", "Zg==Zg==", "Zm 9v", "Zm9v\n",
                           "Zm-_", "Zm9v*"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

// The strict decoder: the same bytes where both accept, and each fault
// named.
TEST(Base64, ExactDecodingNamesEachFault) {
  const std::pair<const char*, const char*> accepted[] = {
      {"", ""}, {"Zg==", "f"}, {"Zg", "f"}, {"Zm8=", "fo"}, {"Zm8", "fo"}, {"Zm9vYmFy", "foobar"},
  };
  for (const auto& [text, plain] : accepted) {
    const auto bytes = base64_decode_exact(text);
    ASSERT_TRUE(bytes) << text << ": " << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plain) << text;
  }
  // Several texts have two faults, and the expected message fixes which one wins. "Zm 9v" has five
  // characters, an impossible length, yet the bad symbol is named; "Z===" is reported for its
  // length, not its padding. In "Zh==" the h is 33 (100001), whose low four bits belong to no byte
  // and must be zero, as they are in g (100000).
  const std::pair<std::string, const char*> refused[] = {
      {"Zm 9v", "invalid symbol 0x20 at offset 2"},
      {"Zm9v\n", "invalid symbol 0x0A at offset 4"},
      {"Zm-_", "invalid symbol - at offset 2"},
      {"Zg==Zg==", "invalid symbol = at offset 2"},
      {std::string("Zm9\xC3\xA9"), "invalid symbol 0xC3 at offset 3"},
      {"Z", "invalid length"},
      {"Zm9vY", "invalid length"},
      {"Z===", "invalid length"},
      {"Zg=", "invalid padding"},
      {"Zg===", "invalid padding"},
      {"Zm9v=", "invalid padding"},
      {"Zh==", "invalid last symbol"},
      {"Zh", "invalid last symbol"},
      {"Zm9=", "invalid last symbol"},
  };
  for (const auto& [text, message] : refused) {
    const auto bytes = base64_decode_exact(text);
    // Stops the test if the text was accepted, since the next line reads the error.
    ASSERT_FALSE(bytes) << text;
    EXPECT_EQ(bytes.error(), message) << text;
  }
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST(Base64, EncodingIsTheDecodersInverse) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    const std::string_view p(plain);
    EXPECT_EQ(base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size())), text) << plain;
  }
  // Every byte value once, descending. 256 is 85 groups of three and one byte over, so the padded
  // ending is covered too.
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  EXPECT_EQ(base64_decode_exact(base64_encode(all)), all);
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

}  // namespace
}  // namespace base
