// Encrypted files that qpdf writes, loaded with their user and owner
// passwords: decrypted objects, Info strings as pdfinfo shows them, and
// metadata left in the clear; and the brenvik-load tool itself.
#include "corpus_support.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using namespace testing;

// The tests search for "x:xmpmeta" from this text, in the raw file as well as in loaded streams,
// so it has to stay in here.
const std::string metadata_xml =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"
    "<?xpacket end=\"w\"?>";

// The file the fixtures are made from: Info strings in PDFDocEncoding,
// UTF-16 and ASCII, and an XMP metadata stream.
std::string source_document() {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>");
  // In the Info object below, \355 is the single byte 0xED, an i with acute accent. The Author is
  // UTF-16 after its FEFF mark: "Ana " and U+2603. There are five strings and no Creator, which is
  // the count the password test expects.
  w.object(4, "<< /Title (Teste de t\355tulo) /Author <FEFF0041006E006100202603> "
              "/Subject (Um assunto) /Keywords (a, b) /Producer (brenvik tests) >>");
  w.object(5, fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >> stream\n{}\nendstream",
                          metadata_xml.size(), metadata_xml));
  // The length of 22 is the 21 characters of the content and the line feed before endstream.
  w.object(6, "<< /Length 22 >> stream\nBT /F1 9 Tf (x) Tj ET\nendstream");
  return w.finish("/Root 1 0 R /Info 4 0 R");
}

// `encrypt` goes into the shell command as it stands, so it carries its own quoting and the
// closing "--". `user` has to repeat the user password given there; the owner password is O in
// every fixture, and the tests write it out themselves.
struct Fixture {
  std::string name;
  std::string encrypt;  // qpdf's arguments after --encrypt
  std::string user;
};

// qpdf refuses to write RC4 unless --allow-weak-crypto is given, hence the flag on the first two.
const std::vector<Fixture> fixtures = {
    {"R2 RC4 40-bit", "--allow-weak-crypto --encrypt U O 40 --", "U"},
    {"R3 RC4 128-bit", "--allow-weak-crypto --encrypt U O 128 --", "U"},
    {"R4 AES-128", "--encrypt U O 128 --use-aes=y --", "U"},
    {"R6 AES-256", "--encrypt U O 256 --", "U"},
    {"R6 AES-256, empty user password", "--encrypt '' O 256 --", ""},
    {"R6 AES-256, clear metadata", "--encrypt U O 256 --cleartext-metadata --", "U"},
};

// "Key: value" lines of pdfinfo for the six Info strings.
std::map<std::string, std::string> pdfinfo_strings(const fs::path& file, const std::string& option) {
  // UTF-8 output lets the strings be compared byte for byte with the tool's. The exit status is
  // not looked at: a failed run shows up as missing keys, which the caller's count of five
  // catches.
  const auto r = base_testing::run_command("pdfinfo " + option + " -enc UTF-8 " + quoted(file), 60,
                                           base_testing::ErrorOutput::discarded);
  std::map<std::string, std::string> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting at the first colon keeps a value whole when it contains colons itself.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    if (key != "Title" && key != "Author" && key != "Subject" && key != "Keywords" && key != "Creator" &&
        key != "Producer") {
      continue;
    }
    // pdfinfo pads its values into a column, so all spaces after the colon are skipped; a line
    // with nothing else gives an empty value.
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    out[key] = value == std::string::npos ? "" : line.substr(value);
  }
  return out;
}

// The same strings as brenvik-load prints them ("info Key: value").
std::map<std::string, std::string> tool_strings(const fs::path& file, const std::string& password) {
  const auto r = base_testing::run_command(
      std::string(TOLVANESK_BIN_DIR) + "/brenvik-load " + quoted(file) + " --password " +
          base_testing::shell_quote(password),
      60, base_testing::ErrorOutput::discarded);
  std::map<std::string, std::string> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("info ")) continue;
    // In "info Title: x" the colon is at 10, so the key is the 5 characters from position 5 and
    // the value starts at 12.
    const std::size_t colon = line.find(": ");
    const std::string key = line.substr(5, colon - 5);
    // pdfinfo_strings does not collect the dates, so they are left out here to keep the two maps
    // comparable.
    if (key == "CreationDate" || key == "ModDate") continue;
    out[key] = line.substr(colon + 2);
  }
  return out;
}

TEST(EncryptedFixtures, LoadDecryptedWithEitherPassword) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  base_testing::TempDir dir("brenvik-encrypted");
  const fs::path source = dir / "source.pdf";
  write_file(source, source_document());
  std::size_t checked = 0;
  for (const Fixture& f : fixtures) {
    // Every fixture overwrites this one file, so its bytes and the qpdf and pdfinfo runs belong to
    // the current round only.
    const fs::path file = dir / "encrypted.pdf";
    const auto made = base_testing::run_command("qpdf " + f.encrypt + " " + quoted(source) + " " + quoted(file), 60);
    ASSERT_EQ(made.status, 0) << f.name << ": " << made.output;
    const std::string bytes = read_file(file);
    for (const std::string& password : {f.user, std::string("O")}) {
      auto doc = load_text(bytes, {.password = password});
      ASSERT_TRUE(doc) << f.name << " with " << password << ": " << doc.error().message();
      ASSERT_TRUE(doc->security) << f.name;
      // A decrypted document has lost both the trailer's Encrypt entry and the object it named;
      // the object's id survives in `security`.
      EXPECT_FALSE(doc->trailer.get("Encrypt")) << f.name;
      EXPECT_FALSE(doc->objects.contains(ObjectId{doc->security->encrypt_number, doc->security->encrypt_generation}));
      EXPECT_EQ(pages_of_document(*doc), "1");
      const auto qpdf = qpdf_object_kinds(file, password);
      ASSERT_TRUE(qpdf) << f.name;
      const auto diff = differences(*doc, *qpdf);
      EXPECT_TRUE(diff.empty()) << f.name << ": " << diff.front();
      // pdfinfo takes the owner and the user password through different options. Comparing with
      // "O" is enough to tell them apart because no fixture uses it as its user password.
      const std::string option = (password == "O" ? "-opw " : "-upw ") + base_testing::shell_quote(password);
      const auto expected = pdfinfo_strings(file, option);
      // Without this count, two empty maps would pass the comparison that follows.
      EXPECT_EQ(expected.size(), 5u) << f.name;
      EXPECT_EQ(tool_strings(file, password), expected) << f.name << " with " << password;
      // The metadata stream: decrypted, or as stored when it was left clear.
      const ModelDictionary* catalog = *model_get_dictionary(doc->objects, {1, 0});
      const ModelObject* metadata = catalog->get("Metadata");
      ASSERT_TRUE(metadata && metadata->as_reference()) << f.name;
      const ModelStream* xmp = (*model_get_object(doc->objects, *metadata->as_reference()))->as_stream();
      ASSERT_TRUE(xmp) << f.name;
      auto content = model_stream_content(*xmp);
      ASSERT_TRUE(content);
      EXPECT_NE(std::string(content->begin(), content->end()).find("x:xmpmeta"), std::string::npos) << f.name;
      ++checked;
    }
    // This matches neither password of any fixture, so only the one with an empty user password
    // may still open.
    const auto wrong = load_text(bytes, {.password = "not it"});
    if (f.user.empty()) {
      EXPECT_TRUE(wrong) << f.name;  // the empty user password opens it first
    } else {
      ASSERT_FALSE(wrong) << f.name;
      EXPECT_EQ(wrong.error().message(), "invalid password for encrypted PDF");
      // Without a password the file loads, but only its Encrypt object.
      auto closed = load_text(bytes);
      ASSERT_TRUE(closed) << f.name;
      EXPECT_FALSE(closed->security);
      EXPECT_EQ(closed->objects.size(), 1u) << f.name;
      EXPECT_TRUE(closed->trailer.get("Encrypt"));
    }
  }
  // Six fixtures with two passwords each; a new fixture raises this by 2.
  EXPECT_EQ(checked, 12u);
}

TEST(EncryptedFixtures, ClearMetadataStaysAsStored) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  base_testing::TempDir dir("brenvik-clear-metadata");
  const fs::path source = dir / "source.pdf";
  write_file(source, source_document());
  const fs::path file = dir / "clear.pdf";
  // The options are those of the last fixture, with U as the user password.
  ASSERT_EQ(base_testing::run_command("qpdf --encrypt U O 256 --cleartext-metadata -- " + quoted(source) + " " +
                                      quoted(file), 60).status, 0);
  const std::string bytes = read_file(file);
  // The stored metadata is readable in the file itself...
  ASSERT_NE(bytes.find("x:xmpmeta"), std::string::npos);
  auto doc = load_text(bytes, {.password = "U"});
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->security->state.params.encrypt_metadata);
  // ...and the loaded stream holds those stored bytes unchanged.
  bool found = false;
  // `found` keeps the test from passing when the loop meets no Metadata stream. Decrypting bytes
  // that were stored clear would garble them, and the search in the file would then fail.
  for (const auto& [id, object] : doc->objects) {
    const ModelStream* s = object.as_stream();
    if (!s || !model_dict_has_type(s->dictionary, "Metadata")) continue;
    found = true;
    const std::string content(s->content.begin(), s->content.end());
    EXPECT_NE(bytes.find(content), std::string::npos);
  }
  EXPECT_TRUE(found);
}

TEST(BrenvikLoadTool, ListsObjectsAndReportsErrors) {
  base_testing::TempDir dir("brenvik-tool");
  const fs::path file = dir / "source.pdf";
  write_file(file, source_document());
  const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/brenvik-load ";
  // The source is loaded unencrypted here, so this test needs neither qpdf nor pdfinfo.
  const auto listing = base_testing::run_command(tool + quoted(file), 60);
  ASSERT_EQ(listing.status, 0) << listing.output;
  EXPECT_NE(listing.output.find("version 1.7\nxref table "), std::string::npos);
  // The highest id is 6 because the source has six objects. The title's byte 0xED comes out as its
  // UTF-8 form, C3 AD.
  EXPECT_NE(listing.output.find("max-id 6\ntrailer Size Root Info\ninfo Title: Teste de t\xC3\xADtulo\n"),
            std::string::npos)
      << listing.output;
  EXPECT_NE(listing.output.find("info Author: Ana \xE2\x98\x83\n"), std::string::npos);
  // A listing line holds id, generation, kind and the dictionary's keys without their values.
  EXPECT_NE(listing.output.find("\n3 0 Dictionary Type Parent MediaBox Contents\n"), std::string::npos);
  EXPECT_NE(listing.output.find("\n5 0 Stream Type Subtype Length\n"), std::string::npos);

  const auto object = base_testing::run_command(tool + quoted(file) + " --object 3 0", 60);
  // The whole output is compared, with its line feed; references such as 2 0 R are printed as they
  // are, not followed.
  EXPECT_EQ(object.output, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>\n");
  EXPECT_EQ(base_testing::run_command(tool + quoted(file) + " --pages", 60).output, "pages 1\n");

  write_file(dir / "broken.pdf", "%PDF-1.7\nnothing else\n");
  // Merging the streams puts the error message into `output` whichever of them the tool writes it
  // to.
  const auto broken = base_testing::run_command(tool + quoted(dir / "broken.pdf") + " --strict", 60,
                                                base_testing::ErrorOutput::merged);
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.output, "failed parsing cross reference table\n");
}

}  // namespace
}  // namespace brenvik
