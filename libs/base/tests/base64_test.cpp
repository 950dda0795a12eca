#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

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
  EXPECT_EQ(base64_decode("+/+/"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
  EXPECT_EQ(base64_decode("AP8="), (std::vector<std::uint8_t>{0x00, 0xFF}));
}

TEST(Base64, Refusals) {
  for (const char* text : {"Zg=", "Z", "Zm9vY", "Zg===", "Z===", "Zg==Zg==", "Zm 9v", "Zm9v\n",
                           "Zm-_", "Zm9v*"}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace base
