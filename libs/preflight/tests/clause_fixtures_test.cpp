/*
 * Runs the PDF/A check on PDF files that outside_files() supplies and compares the findings,
 * written as text lines, with what each file should give. Both tests go through check_path, which
 * reads a file, opens it and formats the findings for the level asked for. One test takes two
 * exports that must have no findings at their own level. The other walks a table of fixtures, each
 * with a name, its expected lines and a level. Both tests begin with
 * PREFLIGHT_REQUIRE_OUTSIDE_FILES, before they ask outside_files() for a path.
 */
#include "outside_files.hpp"
#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"
#include "preflight_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace preflight_test;
using Lines = std::vector<std::string>;

// A line has the form clause|page|message, with "-" where the finding belongs to no page. A file
// that doesn't open is a failure of its own and also gives one line that matches no expected
// finding, so the caller's comparison fails too. EXPECT is used because gtest's ASSERT macros
// can't stand in a function that returns a value.
Lines check_path(const std::filesystem::path& path, PdfaLevel level) {
  const std::string text = base_testing::read_file_text(path);
  // No credentials are given, even for the "encrypted" fixture: that one has to open this way, so
  // that its clause 6.1.3 finding can be reported.
  auto document = pdf::open_document(varnosta::pdf_testing::bytes(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << path << ": " << (document ? "" : document.error().text());
  if (!document) return {"cannot open"};
  return finding_lines(preflight::check_pdfa_document(*document, level));
}

TEST(ClauseFixtures, LibreOfficeExportsAreClean) {
  PREFLIGHT_REQUIRE_OUTSIDE_FILES();
  EXPECT_EQ(check_path(outside_files().export2b(), PdfaLevel::Pdfa2b), Lines{});
  EXPECT_EQ(check_path(outside_files().export3b(), PdfaLevel::Pdfa3b), Lines{});
  // Each is identified as its own level only.
  EXPECT_EQ(check_path(outside_files().export3b(), PdfaLevel::Pdfa2b),
            (Lines{"6.6.4|-|The metadata doesn't identify the file as PDF/A-2b"}));
}

// One row of the table. Most rows leave the level out and are checked as PDF/A-2b.
struct Fixture {
  const char* name;
  // Compared by position, so the lines stand in the order in which the check reports them. An
  // empty list, as for differing_title, asks for no finding at all.
  Lines findings;  // exact, except that a line ending in '*' gives a prefix
  PdfaLevel level = PdfaLevel::Pdfa2b;
};

const Fixture fixtures[] = {
    {"js_open_action", {"6.5.1|-|A JavaScript action isn't allowed"}},
    {"catalog_aa", {"6.5.2|-|The document has additional actions (/AA)"}},
    {"page_aa", {"6.5.2|1|Page 1 has additional actions"}},
    {"need_appearances", {"6.4.1|-|The form asks viewers to make appearances (NeedAppearances)"}},
    {"screen_annotation", {"6.3.1|1|Screen annotations aren't allowed"}},
    {"hidden_annotation", {"6.3.2|1|A Text annotation isn't set to print, or is hidden"}},
    {"widget_without_appearance", {"6.3.3|1|A Widget annotation has no appearance stream"}},
    {"unembedded_helvetica", {"6.2.11.4.1|-|The font Helvetica isn't embedded"}},
    {"lzw_stream", {"6.1.7.2|-|A stream uses LZW compression"}},
    {"external_stream", {"6.1.7.1|-|A stream refers to an external file"}},
    {"postscript_xobject", {"6.2.9.3|-|PostScript XObjects aren't allowed"}},
    {"interpolated_image", {"6.2.8|-|An image asks to be interpolated"}},
    {"opi_image", {"6.2.8|-|An image has alternates or OPI information"}},
    {"big_integer", {"6.1.13|-|An integer is outside the 32-bit range"}},
    {"tiny_real", {"6.1.13|-|A real number is outside ±3.403 × 10³⁸, or nonzero but within ±1.175 × 10⁻³⁸"}},
    {"long_string", {"6.1.13|-|A string is longer than 32767 bytes"}},
    {"long_name", {"6.1.13|-|A name is longer than 127 bytes"}},
    {"cmap_cid", {"6.1.13|-|A CMap maps a character code to a CID above 65535"}},
    {"small_media_box", {"6.1.13|1|Page 1 has a boundary smaller than 3 or larger than 14400 units"}},
    {"device_cmyk", {"6.2.4.3|-|DeviceCMYK is used without a DefaultCMYK colour space or a CMYK PDF/A output intent"}},
    {"spot_twice",
     {"6.2.4.4|-|Separation colour spaces named Spot1 differ in their alternate space or tint transform"}},
    {"transfer_function", {"6.2.5|-|A graphics state has a transfer function (TR)"}},
    {"halftone_phase", {"6.2.5|-|A graphics state has a halftone phase (HTP)"}},
    {"halftone_type", {"6.2.5|-|A halftone has type 6: only types 1 and 5 are allowed"}},
    {"rendering_intent", {"6.2.5|-|A graphics state has the rendering intent Vivid, which isn't a standard one"}},
    {"blend_mode", {"6.2.10|1|A graphics state uses the blend mode Foo, which ISO 32000-1 doesn't define"}},
    {"no_metadata", {"6.6.2.1|-|The document has no XMP metadata"}},
    {"part_three", {"6.6.4|-|The metadata doesn't identify the file as PDF/A-2b"}},
    // The information dictionary may differ from the packet.
    {"differing_title", {}},
    {"title_attribute", {"6.6.2.3.1|-|The XMP property dc:title in metadata stream *"}},
    {"extension_without_bag", {"6.6.2.3.3|-|The XMP extension schema container in metadata stream *"}},
    {"embedded_file", {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"}},
    {"embedded_file_3b",
     {"6.8|-|An embedded file has no AFRelationship", "6.8|-|An embedded file has no MIME type (Subtype)",
      "6.8|-|An embedded file isn't associated with the document or a part of it (AF)"},
     PdfaLevel::Pdfa3b},
    {"header", {"6.1.2|-|The file doesn't start with a %PDF-1.0 to %PDF-1.7 header line"}},
    {"encrypted", {"6.1.3|-|The document is encrypted"}},
};

TEST(ClauseFixtures, EachBreaksOnlyItsClause) {
  PREFLIGHT_REQUIRE_OUTSIDE_FILES();
  for (const Fixture& f : fixtures) {
    // The row's own level matters: embedded_file_3b gives its three lines when judged as PDF/A-3b,
    // whereas embedded_file, at the default level, gives a single one.
    const Lines lines = check_path(outside_files().fixture(f.name), f.level);
    EXPECT_EQ(lines.size(), f.findings.size()) << f.name << ": " << ::testing::PrintToString(lines);
    // EXPECT doesn't stop the test, so a row with the wrong number of lines is left here. The loop
    // below indexes both lists with one counter and would run past the shorter one.
    if (lines.size() != f.findings.size()) continue;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& want = f.findings[k];
      if (want.ends_with('*')) {
        // The star itself is cut off before the comparison, and whatever follows the prefix in the
        // reported line isn't compared.
        EXPECT_TRUE(lines[k].starts_with(want.substr(0, want.size() - 1))) << f.name << ": " << lines[k];
      } else {
        EXPECT_EQ(lines[k], want) << f.name;
      }
    }
  }
}

}  // namespace
