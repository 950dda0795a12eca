// The font asset policy on copies of Noto Sans whose name tables fontTools
// edited, and a passing font loaded into a page.
#include "edit/font_asset_policy.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace varnosta::edit {
namespace {

constexpr const char* python = "/usr/bin/python3";
constexpr const char* noto_sans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

// Every refusal below is compared as a whole string, so a reworded message in the policy has to be
// changed here too.
const std::string family_refusal = "this font family is excluded by the project's asset policy";
const std::string adobe_refusal = "Adobe-authored font assets are excluded by the project's asset policy";
const std::string licence_refusal =
    "select an openly licensed font whose name table declares its licence (OFL, Apache, Ubuntu, Bitstream Vera or "
    "MIT)";

// Reads the file in binary, byte for byte. A file that cannot be opened gives an empty vector, not
// an error, so the caller has to check for that.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Variant {
  // Serves as the stem of the written .ttf file, the key for variant_bytes and the trace label, so
  // it must be unique in the table.
  const char* name;
  // Python dict literal: name ID to the one record it keeps (None drops
  // every record of that ID).
  const char* names;
  std::string refusal;  // empty: the font passes
};

// Records a row does not name stay as they are in Noto Sans, so the two Adobe-only rows keep a
// licence that passes and are refused for the authorship alone. The rows also fix how text is
// matched: "ADOBE" is caught in capitals, while the lower-case OFL wording does not count as a
// licence. A subset tag and missing spaces do not hide an excluded family, and the rebuilt font's
// unique name counts only at the start of the record.
const std::vector<Variant> variants = {
    {"noto-sans", "{}", ""},
    {"source-sans-3", "{1: 'Source Sans 3'}", family_refusal},
    {"noto-serif-cjk-jp", "{1: 'Noto Serif CJK JP'}", family_refusal},
    {"subset-tagged-source-han", "{1: 'ABCDEF+SourceHanSans'}", family_refusal},
    // The family test comes before the authorship test.
    {"excluded-and-adobe", "{1: 'Source Serif 4', 0: 'Copyright Adobe'}", family_refusal},
    {"adobe-systems", "{0: 'Copyright 2015 ADOBE SYSTEMS Incorporated'}", adobe_refusal},
    {"adobe-manufacturer", "{8: 'Adobe'}", adobe_refusal},
    {"lower-case-ofl", "{13: 'licensed under the sil open font license'}", licence_refusal},
    {"mixed-case-ofl", "{13: 'This Font Software is licensed under the SIL Open Font License'}", ""},
    {"gust", "{13: 'GUST Font License'}", ""},
    {"apache", "{13: 'Licensed under the Apache License, Version 2.0'}", ""},
    {"no-licence", "{13: None}", licence_refusal},
    // An editing font the engine rebuilt from a document's glyphs: its name
    // table has no licence record, its unique name says what it is.
    {"rebuilt-from-the-document", "{13: None, 3: 'Tolvanesk: Documento 3k9x Regular'}", ""},
    {"named-like-it-elsewhere", "{13: None, 3: 'Made with Tolvanesk: Documento'}", licence_refusal},
    // An unreadable family raises no objection here; loading reports it.
    {"no-family", "{1: None}", ""},
};

// The variants written by one fontTools run.
class PolicyFonts : public ::testing::Test {
 protected:
  // Writes one Python script that loops over all variants and runs it once, so the interpreter
  // starts a single time for the whole suite. The outcome is only stored here; SetUp asserts it
  // before each test.
  static void SetUpTestSuite() {
    dir_ = new base_testing::TempDir("font-policy");
    std::string specs = "[";
    // Each row becomes a tuple such as ('noto-sans', {}), with the names pasted in as Python
    // source. The comma after the last tuple is valid in a Python list.
    for (const Variant& v : variants) specs += "('" + std::string(v.name) + "', " + v.names + "),";
    specs += "]";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command below reads the script. In the script, removeNames runs before setName so that
    // the new record is the only one left for its ID.
    std::ofstream(*dir_ / "variants.py") << "import sys\nfrom fontTools.ttLib import TTFont\n"
                                            "for name, records in " << specs << ":\n"
                                            "    f = TTFont(sys.argv[1])\n"
                                            "    table = f['name']\n"
                                            "    for nid, text in records.items():\n"
                                            "        table.removeNames(nameID=nid)\n"
                                            "        if text is not None:\n"
                                            "            table.setName(text, nid, 3, 1, 0x409)\n"
                                            "    f.save(sys.argv[2] + '/' + name + '.ttf')\n";
    // The script takes the source font as its first argument and the output directory as its
    // second.
    status_ = base_testing::run_command(std::string(python) + " " + (*dir_ / "variants.py").string() + " " + noto_sans +
                                            " " + dir_->path().string(),
                                        300);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a missing source font or a failed
    // script is reported as such and not as a wrong refusal.
    TOLVANESK_REQUIRE(std::filesystem::exists(noto_sans), "fonts-noto-core's Noto Sans");
    ASSERT_EQ(status_.status, 0) << status_.output;
  }
  static std::vector<std::uint8_t> variant_bytes(const char* name) { return file_bytes(*dir_ / (std::string(name) + ".ttf")); }

  // Static because the suite-wide set-up fills them once, while a new fixture object is made for
  // each test.
  static base_testing::TempDir* dir_;
  static base_testing::CommandResult status_;
};

base_testing::TempDir* PolicyFonts::dir_ = nullptr;
base_testing::CommandResult PolicyFonts::status_;

TEST_F(PolicyFonts, Refusals) {
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::vector<std::uint8_t> bytes = variant_bytes(v.name);
    // Unreadable bytes raise no objection, so without this check a missing file would pass for
    // every row that expects an empty refusal.
    ASSERT_FALSE(bytes.empty());
    // No objection is mapped to the empty string, which is how the table writes a passing font.
    EXPECT_EQ(check_font_asset_policy(bytes).value_or(""), v.refusal);
  }
}

TEST_F(PolicyFonts, LoadingEmbedsAPassingFontAndChangesNothingOtherwise) {
  pdf::CosDocument document = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
  const auto loaded = load_document_font(document, 0, variant_bytes("noto-sans"));
  ASSERT_TRUE(loaded) << loaded.error().text();
  const auto page = content::list_pages(document).at(0);
  // The dictionaries found first are still read during the later lookups, so each lookup gets a
  // holder of its own.
  pdf::SharedObject holder, fonts_holder, font_holder;
  const auto* resources = pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), holder);
  ASSERT_NE(resources, nullptr);
  const auto* fonts = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
  ASSERT_NE(fonts, nullptr);
  EXPECT_NE(fonts->get("F1"), nullptr);  // the page keeps its own fonts
  // The value returned by the load is the resource name of the new font, and it is looked up
  // beside F1 in the same dictionary.
  const auto* added = pdf::resolve_to_dictionary(document, fonts->get(*loaded), font_holder);
  ASSERT_NE(added, nullptr);
  const fonts::PdfFont font = fonts::load_pdf_font(document, *added);
  EXPECT_NE(font.name.find("NotoSans"), std::string::npos) << font.name;
  // A Cyrillic letter and an accented Latin one: the first lies outside Latin-1, so a font limited
  // to that set would fail.
  EXPECT_TRUE(fonts::encode_text_for_font(font, "\u0416\u00E9"));

  struct Refused {
    const char* variant;
    std::uint64_t page;
    std::string message;
  };
  // One row for each way to fail: the policy, the font's own data and the page. The family-less
  // font passes the policy check and is stopped only by the load. Page indices count from 0 while
  // the message counts from 1, so index 3 is reported as page 4.
  const Refused refused[] = {
      {"adobe-manufacturer", 0, adobe_refusal},
      {"no-family", 0, "the font has no family name"},
      {"noto-sans", 3, "page 4 does not exist"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.variant);
    pdf::CosDocument untouched = edit_testing::page_document("");
    // Comparing the object numbers before and after shows whether a refused load left new objects
    // behind.
    const auto before = pdf::list_object_numbers(untouched);
    const auto result = load_document_font(untouched, r.page, variant_bytes(r.variant));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), r.message);
    EXPECT_EQ(pdf::list_object_numbers(untouched), before);
  }
  const std::vector<std::uint8_t> junk = {0, 1, 0, 0, 9};
  EXPECT_FALSE(check_font_asset_policy(junk));  // unreadable: no objection
  EXPECT_FALSE(load_document_font(document, 0, junk));
}

}  // namespace
}  // namespace varnosta::edit
