// Removing every occurrence of an XMP property: the remover against the
// plain repeated removal, on packets shaped to make removals join text into
// new occurrences.
#include "organize/xmp.hpp"

#include "xmp_hostile_shapes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

// A packet and what removing every `pdfaid:part` leaves of it.
struct Removal {
  const char* name;
  std::string packet;
  std::string after;
};

// Both removers leave each case's text.
void expect_removals(std::span<const Removal> cases) {
  for (const Removal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_xmp_property_by_repetition(c.packet, "pdfaid:part"), c.after);
    EXPECT_EQ(remove_xmp_property_everywhere(c.packet, "pdfaid:part"), c.after);
  }
}

// Random packets of 1 to most(round) pieces, the remover's text against
// repeated removal's on each; how many of them the removal changed.
template <typename Most>
std::size_t changed_like_repeated_removal(std::string_view property,
                                          const std::vector<std::string>& pieces, int rounds,
                                          std::uint32_t seed, Most most) {
  std::mt19937 random(seed);
  std::size_t changed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string packet;
    const int n = 1 + static_cast<int>(random() % most(round));
    for (int i = 0; i < n; ++i) packet += pieces[random() % pieces.size()];
    const std::string slow = remove_xmp_property_by_repetition(packet, property);
    EXPECT_EQ(remove_xmp_property_everywhere(packet, property), slow) << property << ": " << packet;
    if (::testing::Test::HasFailure()) return changed;
    changed += slow != packet;
  }
  return changed;
}

// The shapes that made the previous remover start again, with the text
// they leave.
TEST(XmpRemoval, HostileShapes) {
  for (const HostileShape& shape : hostile_shapes(300)) {
    SCOPED_TRACE(shape.name);
    for (std::size_t times : {1, 2, 3, 40}) {
      const std::string packet = shape.packet(times);
      const std::string expected = shape.after(times);
      EXPECT_EQ(remove_xmp_property_by_repetition(packet, "pdfaid:part"), expected) << times;
      EXPECT_EQ(remove_xmp_property_everywhere(packet, "pdfaid:part"), expected) << times;
    }
  }
}

// Packets where a removal takes away text that an attribute before it was
// looked for in, and later ones build it again with other bytes at the same
// places: what was learnt of the first text must not be used for the second.
TEST(XmpRemoval, TextBuiltAgainWhereItWasRemoved) {
  const Removal cases[] = {
      {"a name and \"=\" one byte later",
       "<a pdfaid:part    = pdfaid:part=\"1\"\"v\"  pdfaid:part   = pdfaid:part=\"1\"\"w\">",
       "<a>"},
      {"the same with other text kept",
       "<a b='c' pdfaid:part    = pdfaid:part=\"1\"\"v\"  pdfaid:part   = "
       "pdfaid:part=\"1\"\"w\"/>t",
       "<a b='c'/>t"},
  };
  expect_removals(cases);
}

// Packets where removing an attribute makes an element of the property
// out of text that was none, which the removal then takes away too.
TEST(XmpRemoval, ElementsThatARemovedAttributeMakes) {
  const Removal cases[] = {
      {"a long start tag closed by the cut", "<pdfaid:part x=\"0123456789\"/ pdfaid:part=\"1\">",
       ""},
      {"text around kept", "<a><pdfaid:part x=\"0123456789\"/ pdfaid:part=\"1\">b</a>", "<a>b</a>"},
      {"white space and a tag between",
       "<pdfaid:part/%<p+faid\n\n\n\n/\n\n\n\n\n\n\npdfaid:part=\"d\">T", "T"},
  };
  expect_removals(cases);
}

// Packets where removing an attribute joins the bytes of one white space
// character, and a name before the cut with "=" and a quote after it
// become an attribute.
TEST(XmpRemoval, AttributesJoinedAcrossACharacter) {
  const Removal cases[] = {
      {"after the name", "<a x pdfaid:part\xe2 pdfaid:part=\"1\"\x80\xa8=\"2\">", "<a x>"},
      {"after white space", "<a pdfaid:part \xe2 pdfaid:part=\"1\"\x80\xa8=\"2\">", "<a>"},
      {"after the equals sign", "<a pdfaid:part=\xe2 pdfaid:part=\"1\"\x80\xa8'2'>", "<a>"},
      {"a two-byte space", "<a pdfaid:part\xc2 pdfaid:part=\"1\"\xa0=\"2\"/>", "<a/>"},
  };
  expect_removals(cases);
}

// Pieces of `pdfaid:part` packets that cuts can join into new occurrences.
std::vector<std::string> joining_pieces() {
  return {"<pdfaid:part/>",
          "<pdfaid:part>1</pdfaid:part>",
          "<pdfaid:pa",
          "rt/>",
          "</pdfaid:part>",
          " pdfaid:part='1'",
          " pdfaid:part=\"2\"",
          "pdfaid:part",
          "=",
          " ",
          "<x",
          ">",
          "'",
          "\"",
          "a",
          "<pdfaid:part ",
          "rt='3'",
          "</pdfaid:pa",
          "\xe2\x80\xa8"};
}

// The fast removal against the plain repeated one, on short packets of
// those pieces.
TEST(XmpRemoval, MatchesRepeatedRemoval) {
  const std::size_t changed = changed_like_repeated_removal("pdfaid:part", joining_pieces(), 4000,
                                                            31, [](int) { return 12; });
  // Most packets changed, so the comparison covered the removals.
  EXPECT_GT(changed, 2000u);
}

// Random packets of those pieces, the bytes of split characters and the
// pieces of the hostile shapes, and the same for a one-letter name, long
// enough for the remembered searches to be used and overwritten: the same
// text as repeated removal.
TEST(XmpRemoval, MatchesRepeatedRemovalOnLongPackets) {
  std::vector<std::string> pieces = joining_pieces();
  pieces.insert(pieces.end(),
                {"\xe2", "\x80\xa8", "\xc2", "\xa0", "/", "        ", "<pdfaid:part/ ",
                 "</pdfaid:part ", "<pdfaid:part pdfaid:part=\"1\">", "x=\"<pdfaid:part>\"",
                 " pdfaid:part=\"a>b\"", " pdfaid:part='<'"});
  const struct {
    std::string_view property;
    std::vector<std::string> pieces;
  } sets[] = {
      {"pdfaid:part", std::move(pieces)},
      {"a",
       {"<a/>", "<a>", "</a>", " a='1'", " a=\"", "a", "=", " ", "<", ">", "'", "\"", "/",
        "\xe2\x80\xa8", "<a "}},
  };
  std::size_t changed = 0;
  for (const auto& set : sets) {
    changed += changed_like_repeated_removal(set.property, set.pieces, 3000, 2027,
                                             [](int round) { return round % 3 == 0 ? 200 : 24; });
    if (HasFailure()) return;
  }
  // Most packets changed, so the comparison covered the removals.
  EXPECT_GT(changed, 4000u);
}

// Names other than plain ones (white space, quotes, "<", ">", "/" or "="
// in them) are removed by plain repetition.
TEST(XmpRemoval, OtherNamesByRepetition) {
  const std::string packet = "<a b=c='1' x=\"2\"><b=c>t</b=c><x<y/>";
  for (std::string_view property : {"b=c", "x<y", "a b", "\"", ""}) {
    SCOPED_TRACE(property);
    EXPECT_EQ(remove_xmp_property_everywhere(packet, property),
              remove_xmp_property_by_repetition(packet, property));
  }
}

}  // namespace
