// Removing every occurrence of an XMP property: the remover against the
// plain repeated removal, on packets shaped to make removals join text into
// new occurrences.
#include "organize/xmp.hpp"

#include "xmp_hostile_shapes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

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
  const struct {
    const char* name;
    std::string packet;
    std::string after;
  } cases[] = {
      {"a name and \"=\" one byte later",
       "<a pdfaid:part    = pdfaid:part=\"1\"\"v\"  pdfaid:part   = pdfaid:part=\"1\"\"w\">",
       "<a>"},
      {"the same with other text kept",
       "<a b='c' pdfaid:part    = pdfaid:part=\"1\"\"v\"  pdfaid:part   = "
       "pdfaid:part=\"1\"\"w\"/>t",
       "<a b='c'/>t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_xmp_property_by_repetition(c.packet, "pdfaid:part"), c.after);
    EXPECT_EQ(remove_xmp_property_everywhere(c.packet, "pdfaid:part"), c.after);
  }
}

// Random packets from pieces that removals join into new occurrences, and
// pieces of the hostile shapes, long enough for the remembered searches to
// be used and overwritten: the same text as repeated removal.
TEST(XmpRemoval, MatchesRepeatedRemoval) {
  const struct {
    std::string_view property;
    std::vector<std::string> pieces;
  } sets[] = {
      {"pdfaid:part",
       {"<pdfaid:part/>",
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
        "\xe2\x80\xa8",
        "\xe2",
        "\x80\xa8",
        "\xc2",
        "\xa0",
        "/",
        "        ",
        "<pdfaid:part/ ",
        "</pdfaid:part ",
        "<pdfaid:part pdfaid:part=\"1\">",
        "x=\"<pdfaid:part>\"",
        " pdfaid:part=\"a>b\"",
        " pdfaid:part='<'"}},
      {"a",
       {"<a/>", "<a>", "</a>", " a='1'", " a=\"", "a", "=", " ", "<", ">", "'", "\"", "/",
        "\xe2\x80\xa8", "<a "}},
  };
  std::mt19937 random(2027);
  std::size_t changed = 0;
  for (const auto& set : sets) {
    for (int round = 0; round < 3000; ++round) {
      std::string packet;
      const int n = 1 + static_cast<int>(random() % (round % 3 == 0 ? 200 : 24));
      for (int i = 0; i < n; ++i) packet += set.pieces[random() % set.pieces.size()];
      const std::string fast = remove_xmp_property_everywhere(packet, set.property);
      ASSERT_EQ(fast, remove_xmp_property_by_repetition(packet, set.property))
          << set.property << ": " << packet;
      changed += fast != packet;
    }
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
