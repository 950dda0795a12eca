/*
 * Tests the OPC package layer from relationship records up to the finished ZIP. Relationships and
 * parts are first checked on the objects that hold them, then packages are finished and read back
 * through their central directory, and some also through unzip and xmllint. Tests of failure check
 * that the ZIP writer's refusals reach the caller with their text unchanged. Finishing takes the
 * package by move, so a test reads parts, defaults and overrides before that call.
 */
#include "package-writers/opc_package.hpp"
#include "package-writers/zip_archive_writer.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "zip_records.hpp"

namespace varnosta::packages {
namespace {

using package_writers_test::bytes_of;
using package_writers_test::central_directory;
using package_writers_test::have_program;
using package_writers_test::read_file;
using package_writers_test::run_tool;
using package_writers_test::TempDir;
using package_writers_test::write_file;

constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* office = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Names come back in the order of the central directory, which follows the order in which entries
// were added.
std::vector<std::string> entry_names(const std::vector<std::uint8_t>& zip) {
  std::vector<std::string> names;
  for (const auto& r : central_directory(zip)) names.push_back(r.name);
  return names;
}

std::vector<std::string> part_names(const OpcPackage& package) {
  std::vector<std::string> names;
  for (const auto& p : package.parts()) names.push_back(p.name);
  return names;
}

std::string text_of(const OpcPart& part) {
  auto b = part.bytes();
  return std::string(b.begin(), b.end());
}

TEST(OpcRelationships, AddingNumbersAndFindsAgain) {
  OpcRelationshipSet set;
  EXPECT_EQ(opc_add_relationship(set, "officeDocument", "word/document.xml"), "rId1");
  EXPECT_EQ(opc_add_relationship(set, "image", "media/a.png"), "rId2");
  EXPECT_EQ(opc_add_relationship(set, "image", "media/a.png"), "rId2");
  // The type is compared in its expanded form, so this call finds the record that the short form
  // made and adds none.
  EXPECT_EQ(opc_add_relationship(set, std::string(office) + "image", "media/a.png"), "rId2")
      << "a short type and its full form are the same type";
  EXPECT_EQ(opc_add_relationship(set, "image", "media/b.png"), "rId3");
  ASSERT_EQ(set.relationships.size(), 3u);
  EXPECT_EQ(set.relationships[0],
            (OpcRelationship{"rId1", std::string(office) + "officeDocument", "word/document.xml", false}));
  EXPECT_EQ(set.relationships[1].type, std::string(office) + "image");
}

TEST(OpcRelationships, TypeExpansion) {
  struct Case {
    std::string type;
    std::string expanded;
  };
  const std::vector<Case> cases = {
      {"officeDocument", std::string(office) + "officeDocument"},
      {"image", std::string(office) + "image"},
      {"metadata/core-properties", std::string(office) + "metadata/core-properties"},
      {"http://example.com/custom", "http://example.com/custom"},
      {"https://example.com/secure", "https://example.com/secure"},
  };
  for (const Case& c : cases) {
    OpcRelationshipSet set;
    opc_add_relationship(set, c.type, "t");
    EXPECT_EQ(set.relationships.at(0).type, c.expanded) << c.type;
  }
}

TEST(OpcRelationships, RecordsAppendedByTheCallerCount) {
  OpcRelationshipSet set;
  set.relationships.push_back({"rIdLink", "http://x/hyperlink", "https://example.com", true});
  // Same type and target as the call below. If the call found this record, it would return rId1
  // and leave two records; instead the new id follows the count, 2 + 1 = 3.
  set.relationships.push_back({"rId1", std::string(office) + "image", "media/a.png", false});
  EXPECT_EQ(opc_add_relationship(set, "image", "media/a.png"), "rId3")
      << "records appended directly are not in the index";
  EXPECT_EQ(set.relationships.size(), 3u);
}

TEST(OpcRelationships, PartXml) {
  // The first target is internal and gets no TargetMode. The second is external and holds the
  // characters that matter inside a double-quoted attribute; its apostrophes need no escape there
  // and stay as they are.
  std::vector<OpcRelationship> list = {
      {"rId1", "http://t/a", "a.xml", false},
      {"rId2", "http://t/link", "https://example.com/?a=1&b=<2>\"3\"'4'", true},
  };
  EXPECT_EQ(write_relationships_part(list),
            std::string(declaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"http://t/a\" Target=\"a.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"http://t/link\" "
                "Target=\"https://example.com/?a=1&amp;b=&lt;2&gt;&quot;3&quot;'4'\" "
                "TargetMode=\"External\"/>"
                "</Relationships>");
}

TEST(OpcPackage, RelationshipPartNames) {
  struct Case {
    std::string source;
    std::string part;
  };
  // Leading slashes are dropped, then _rels/ goes in after the last remaining slash and .rels at
  // the end: a/b/c.xml splits into a/b/ and c.xml. A name that ends in a slash has an empty last
  // piece, hence dir/_rels/.rels.
  const std::vector<Case> cases = {
      {"", "_rels/.rels"},
      {"/", "_rels/.rels"},
      {"word/document.xml", "word/_rels/document.xml.rels"},
      {"/word/document.xml", "word/_rels/document.xml.rels"},
      {"a/b/c.xml", "a/b/_rels/c.xml.rels"},
      {"//top.xml", "_rels/top.xml.rels"},
      {"dir/", "dir/_rels/.rels"},
  };
  for (const Case& c : cases) EXPECT_EQ(opc_relationship_part_name(c.source), c.part) << c.source;
}

TEST(OpcPackage, SettingRelationships) {
  OpcPackage package = new_opc_package();
  std::vector<OpcRelationship> first = {{"rId1", "http://t/a", "one.xml", false}};
  std::vector<OpcRelationship> second = {{"rId9", "http://t/b", "two.xml", false}};
  opc_set_part_relationships(package, "/word/document.xml", {});
  EXPECT_TRUE(package.parts().empty()) << "an empty list makes no part";
  // Relationships may be set before their source part exists; the relationship part then takes the
  // first place in the package.
  opc_set_part_relationships(package, "/word/document.xml", first);
  opc_add_typed_part(package, "word/document.xml", "application/test+xml", std::string("<d/>"));
  opc_set_part_relationships(package, "", first);
  // The same source as above without its leading slash, so this replaces the first list instead of
  // adding another part.
  opc_set_part_relationships(package, "word/document.xml", second);
  EXPECT_EQ(part_names(package),
            (std::vector<std::string>{"word/_rels/document.xml.rels", "word/document.xml", "_rels/.rels"}));
  EXPECT_EQ(text_of(package.parts()[0]), write_relationships_part(second))
      << "the part keeps its place and takes the second list";
  EXPECT_FALSE(package.parts()[0].stored);
  // Relationship parts are covered by the default for the rels extension, so the document is the
  // one part with an override.
  EXPECT_EQ(package.overrides(),
            (std::vector<OpcContentType>{{"/word/document.xml", "application/test+xml"}}));
}

TEST(OpcPackage, MediaParts) {
  OpcPackage package = new_opc_package();
  // The first part with an extension sets the default type for it, in lower case: PNG gives png.
  // image2.png agrees and adds nothing; image3.png differs and gets an override of its own. Names
  // without an extension have nothing to hang a default on, so they get overrides too.
  opc_add_media_part(package, "word/media/image1.PNG", "image/png", bytes_of("p1"));
  opc_add_media_part(package, "word/media/image2.png", "image/png", bytes_of("p2"));
  opc_add_media_part(package, "word/media/image3.png", "image/x-png", bytes_of("p3"));
  opc_add_media_part(package, "word/media/blob.bin", "application/octet-stream", bytes_of("b"));
  opc_add_media_part(package, "word/media/clip.MP4", "video/mp4", bytes_of("v"));
  opc_add_media_part(package, "word/media/noextension", "application/x-thing", bytes_of("n"));
  opc_add_media_part(package, "word/media/other", "application/x-other", bytes_of("o"));
  opc_add_media_part(package, "word/media/photo.JpEg", "image/jpeg", bytes_of("j"));
  EXPECT_EQ(package.defaults(), (std::vector<OpcContentType>{
                                    {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
                                    {"xml", "application/xml"},
                                    {"png", "image/png"},
                                    {"bin", "application/octet-stream"},
                                    {"mp4", "video/mp4"},
                                    {"jpeg", "image/jpeg"},
                                }));
  EXPECT_EQ(package.overrides(), (std::vector<OpcContentType>{
                                     {"/word/media/image3.png", "image/x-png"},
                                     {"/word/media/noextension", "application/x-thing"},
                                     {"/word/media/other", "application/x-other"},
                                 }));
  std::vector<bool> stored;
  for (const auto& p : package.parts()) stored.push_back(p.stored);
  // In part order: the images and the video are stored, while octet-stream and the two unfamiliar
  // types are compressed.
  EXPECT_EQ(stored, (std::vector<bool>{true, true, true, false, true, false, false, true}));
}

TEST(OpcPackage, EmptyPackageHoldsOnlyTheContentTypes) {
  auto zip = opc_finish_package(new_opc_package());
  ASSERT_TRUE(zip.has_value());
  auto records = central_directory(*zip);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "[Content_Types].xml");
  EXPECT_EQ(records[0].method, 8) << "compressed";
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TempDir dir;
  write_file(dir / "empty.zip", *zip);
  // unzip reads its name argument as a pattern in which brackets form a character class, so they
  // are escaped to match literally.
  auto types = run_tool("unzip -p " + (dir / "empty.zip").string() + " \"\\[Content_Types\\].xml\"");
  EXPECT_EQ(types.output,
            std::string(declaration) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "</Types>");
}

TEST(OpcPackage, EntriesInOrderFirstOfEqualNamesWins) {
  OpcPackage package = new_opc_package();
  opc_add_typed_part(package, "word/document.xml", "application/a+xml", std::string("<first/>"));
  opc_add_media_part(package, "word/media/a.png", "image/png", bytes_of("PNG"));
  // Equal to the first part's name once the leading slash, the backslash and the letter case are
  // set aside. It is dropped without an error, and the first content stays.
  opc_add_typed_part(package, "/Word\\Document.XML", "application/a+xml", std::string("<second/>"));
  opc_add_media_part(package, "word/media/a.bin", "application/octet-stream", bytes_of("BIN"));
  auto zip = opc_finish_package(std::move(package));
  ASSERT_TRUE(zip.has_value());
  auto records = central_directory(*zip);
  EXPECT_EQ(entry_names(*zip), (std::vector<std::string>{"[Content_Types].xml", "word/document.xml",
                                                         "word/media/a.png", "word/media/a.bin"}));
  EXPECT_EQ(records[1].method, 8);
  EXPECT_EQ(records[2].method, 0) << "png is stored";
  EXPECT_EQ(records[3].method, 8) << "bin is compressed";
  // Placed after the checks that need no outside program, so those have already run.
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TempDir dir;
  write_file(dir / "p.zip", *zip);
  EXPECT_EQ(run_tool("unzip -p " + (dir / "p.zip").string() + " word/document.xml").output, "<first/>");
  // unzip -t unpacks the entries and compares their CRCs, which tests the writer's checksums as
  // well as its structure.
  auto tested = run_tool("unzip -t " + (dir / "p.zip").string());
  EXPECT_EQ(tested.status, 0) << tested.output;
}

TEST(OpcPackage, FinishFailsWithTheZipText) {
  struct Case {
    std::string name;
    std::string detail;
  };
  // Beyond the 65535 bytes that the 16-bit name length of a ZIP header can hold.
  const std::string long_name(70000, 'x');
  const std::vector<Case> cases = {
      {long_name, long_name + ": the entry name is longer than 65535 bytes"},
      // The content types are an entry too; a part of that name would be a
      // second entry of one name.
      {"[Content_Types].xml", "[Content_Types].xml: an entry of this name is already in the archive"},
  };
  for (const Case& c : cases) {
    OpcPackage package = new_opc_package();
    // A good part comes first, so the long name fails after other entries have gone in, and the
    // whole package must still be refused.
    opc_add_typed_part(package, "ok.xml", "application/a+xml", std::string("<a/>"));
    opc_add_media_part(package, c.name, "application/octet-stream", bytes_of("x"));
    auto zip = opc_finish_package(std::move(package));
    ASSERT_FALSE(zip.has_value());
    EXPECT_EQ(zip.error().detail, c.detail);
    EXPECT_EQ(zip.error().message(), "the ZIP archive could not be written: " + c.detail);
  }
}

// Every entry, the content types first, goes through the caller's entry
// writer with its compression; the first refusal ends the package with its
// text, and no later entry is tried.
TEST(OpcPackage, EntriesGoThroughTheGivenWriter) {
  // Finishing consumes a package, so each run builds an equal new one.
  const auto package = [] {
    OpcPackage p = new_opc_package();
    opc_add_typed_part(p, "word/document.xml", "application/a+xml", std::string("<a/>"));
    opc_add_media_part(p, "word/media/image1.png", "image/png", bytes_of("png"));
    opc_add_typed_part(p, "docProps/core.xml", "application/b+xml", std::string("<b/>"));
    return p;
  };
  for (const std::string failing : {"", "[Content_Types].xml", "word/media/image1.png", "docProps/core.xml"}) {
    std::vector<std::string> seen;
    const ZipEntryWriter writer = [&](ZipArchiveWriter& archive, std::string_view name,
                                      std::span<const std::uint8_t> data, bool compress) -> ZipResult<void> {
      seen.push_back(std::string(name) + (compress ? " deflated" : " stored"));
      // The name is recorded before the refusal, so seen also holds the entry that failed.
      if (name == failing) return std::unexpected(ZipLayerError{failing + ": no room"});
      return zip_writer_add_entry(archive, name, data, compress);
    };
    auto zip = opc_finish_package(package(), writer);
    const std::vector<std::string> all = {"[Content_Types].xml deflated", "word/document.xml deflated",
                                          "word/media/image1.png stored", "docProps/core.xml deflated"};
    if (failing.empty()) {
      ASSERT_TRUE(zip.has_value());
      EXPECT_EQ(seen, all);
      auto plain = opc_finish_package(package());
      ASSERT_TRUE(plain.has_value());
      // Passing entries straight on must give the same bytes as the default path. Whole archives
      // can be compared because the ZIP writer uses a fixed date and time.
      EXPECT_EQ(*zip, *plain);
      continue;
    }
    ASSERT_FALSE(zip.has_value()) << failing;
    // The prefix appears once: the package layer passes the refusal's text on and does not wrap it
    // again.
    EXPECT_EQ(zip.error().message(), "the ZIP archive could not be written: " + failing + ": no room");
    ASSERT_FALSE(seen.empty());
    // The last entry tried is the refused one; the comparison is cut to the name's length because
    // seen adds the compression word.
    EXPECT_EQ(seen.back().substr(0, failing.size()), failing);
    // What was tried must be a beginning of the full list: refusing word/media/image1.png leaves
    // the first three items.
    EXPECT_EQ(seen, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(seen.size())));
  }
}

TEST(OpcPackage, ContentTypesAreEscapedAndWellFormed) {
  OpcPackage package = new_opc_package();
  // Name and type both carry quotes and an ampersand, the name also angle brackets, so an
  // unescaped value would break the XML of the content types or of the relationships.
  opc_add_typed_part(package, "a&b<c>\"d\".xml", "application/x\"y\"&z", std::string("<a/>"));
  OpcRelationshipSet rels;
  opc_add_relationship(rels, "officeDocument", "a&b<c>\"d\".xml");
  opc_set_part_relationships(package, "", rels.relationships);
  auto zip = opc_finish_package(std::move(package));
  ASSERT_TRUE(zip.has_value());
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  TempDir dir;
  write_file(dir / "p.zip", *zip);
  auto types = run_tool("unzip -p " + (dir / "p.zip").string() + " \"\\[Content_Types\\].xml\"");
  // The override adds a leading slash to the part name, while the relationship target checked
  // below has none.
  EXPECT_NE(types.output.find("<Override PartName=\"/a&amp;b&lt;c&gt;&quot;d&quot;.xml\" "
                              "ContentType=\"application/x&quot;y&quot;&amp;z\"/>"),
            std::string::npos)
      << types.output;
  write_file(dir / "types.xml", types.output);
  // With --noout xmllint just parses the file, so this shows that the XML is well formed, not that
  // it follows a schema.
  EXPECT_EQ(run_tool("xmllint --noout " + (dir / "types.xml").string()).status, 0);
  auto rels_xml = run_tool("unzip -p " + (dir / "p.zip").string() + " _rels/.rels");
  write_file(dir / "rels.xml", rels_xml.output);
  auto lint = run_tool("xmllint --noout " + (dir / "rels.xml").string());
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_NE(rels_xml.output.find("Target=\"a&amp;b&lt;c&gt;&quot;d&quot;.xml\""), std::string::npos);
}

}  // namespace
}  // namespace varnosta::packages
