// Links over the web addresses a page shows: the words that name one, and
// "Create links" requests without an address filled from the page's text,
// judged by pikepdf.
#include "engine/web_addresses.hpp"

#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace annot = varnosta::annot;

TEST(WebAddressInWord, WordsThatNameAnAddressAndThoseThatDoNot) {
  struct Case {
    std::string_view word;
    std::optional<WordAddress> expected;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c#d", WordAddress{"https://example.org/a?b=c#d", 0, 27}},
      {"HTTP://Example.org", WordAddress{"HTTP://Example.org", 0, 18}},
      {"www.example.org.", WordAddress{"http://www.example.org", 0, 15}},
      {"(www.example.org/x),", WordAddress{"http://www.example.org/x", 1, 17}},
      {"(see:https://a.b)", std::nullopt},
      {"https://en.wikipedia.org/wiki/Foo_(bar))", WordAddress{"https://en.wikipedia.org/wiki/Foo_(bar)", 0, 39}},
      {"\"http://localhost:8080/\"", WordAddress{"http://localhost:8080/", 1, 22}},
      {"http://", std::nullopt},
      {"www.", std::nullopt},
      {"www.x", std::nullopt},
      {"https://bad_host.org", std::nullopt},
      {"https://a..b", std::nullopt},
      {"https://a.b:99999", std::nullopt},
      {"example.org", std::nullopt},
      {"mailto:a@b.org", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(web_address_in_word(c.word), c.expected) << c.word;
}

// One page with two addresses on two lines and a word that names none.
std::string addresses_document() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  b.add(stream_body("", "BT /F1 12 Tf 20 250 Td (Visit www.example.org/a, today.) Tj 0 -100 Td "
                        "(Or https://tolvanesk.example/b and nothing.org) Tj ET"));
  return b.build();
}

std::string error_text(const std::expected<std::optional<GroupedText>, EngineError>& result) {
  return result ? "" : result.error().text();
}

std::string pikepdf_read(const pdf::SharedBuffer& bytes, const std::string& expression) {
  TempDir dir;
  const auto file = dir.file("out.pdf");
  write_file(file, bytes);
  const auto script = dir.file("read.py");
  write_file(script, "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nprint(" + expression + ")\n");
  return run_tool("/usr/bin/python3 " + script.string() + " " + file.string()).output;
}

const std::string links_of_page =
    "[(str(a.A.URI), [round(float(x)) for x in a.Rect]) for a in pdf.pages[0].get('/Annots', []) "
    "if a.Subtype == '/Link']";

TEST(WebLinksFromText, AnEmptyAddressTakesThoseThePageShows) {
  TOLVANESK_REQUIRE_PROGRAM("python3");
  OpenedSession s = open_bytes(shared(addresses_document()));
  // Only the lower line's area: its address alone.
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, CreateWebLinks{{{{{0, 130, 400, 170}}, 0, ""}}, {}})),
            "");
  EXPECT_EQ(s.document().history.back().label.text, "Create link");
  const std::string one = pikepdf_read(s.document().committed_bytes, links_of_page);
  EXPECT_NE(one.find("'https://tolvanesk.example/b'"), std::string::npos) << one;
  EXPECT_EQ(one.find("www.example.org"), std::string::npos) << one;
  // The whole page: the address not yet linked, and not the one linked.
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, CreateWebLinks{{{{}, 0, " "}}, {}})), "");
  const std::string both = pikepdf_read(s.document().committed_bytes, links_of_page);
  EXPECT_NE(both.find("('http://www.example.org/a', [46"), std::string::npos) << both;
  EXPECT_EQ(both.find("nothing.org"), std::string::npos) << both;
  EXPECT_EQ(pikepdf_read(s.document().committed_bytes, "len(pdf.pages[0].Annots)"), "2\n");
  // Every address is linked now.
  const pdf::SharedBuffer before = s.document().committed_bytes;
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, CreateWebLinks{{{{}, 0, ""}}, {}})),
            "no web addresses were found");
  EXPECT_EQ(*s.document().committed_bytes, *before);
}

// A page object the tree lists twice is pages 1 and 2 to readers: page 3,
// the page after it, already links its address, and gets no second link.
TEST(WebLinksFromText, TheLinksOfThePageReadersNumber) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 400 300] "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  b.add("<< /Type /Page /Parent 2 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [6 0 R] >>");
  b.add(stream_body("", "BT /F1 12 Tf 20 250 Td (Visit www.example.org/a, today.) Tj ET"));
  b.add("<< /Type /Annot /Subtype /Link /Rect [30 230 200 275] /A << /S /URI /URI (http://www.example.org/a) >> >>");
  OpenedSession s = open_bytes(shared(b.build()));
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, CreateWebLinks{{{{}, 2, ""}}, {}})),
            "no web addresses were found");
}

TEST(WebLinksFromText, TheLinkCoversTheAddressesGlyphs) {
  TOLVANESK_REQUIRE_PROGRAM("python3");
  OpenedSession s = open_bytes(shared(addresses_document()));
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, CreateWebLinks{{{{}, 0, ""}}, {}})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Create links");
  // Helvetica 12 at y 250: the glyph boxes lie between the baseline's
  // descent and ascent; "Visit " is about 30 points wide.
  const std::string rect = pikepdf_read(
      s.document().committed_bytes,
      "[round(float(x)) for x in [a for a in pdf.pages[0].Annots if str(a.A.URI).startswith('http://www')][0].Rect]");
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(rect.c_str(), "[%d, %d, %d, %d]", &x0, &y0, &x1, &y1), 4) << rect;
  EXPECT_NEAR(x0, 46, 3);
  EXPECT_NEAR(x1 - x0, 105, 8);
  EXPECT_LE(y0, 250);
  EXPECT_GE(y1, 257);
}

}  // namespace
