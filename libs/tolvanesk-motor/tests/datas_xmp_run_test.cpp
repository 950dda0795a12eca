// Edits through the worker's command line on files with an XMP packet: the
// date each save gives Info's ModDate reaches the packet's xmp:ModifyDate
// (and xmp:MetadataDate), judged by pikepdf as instants; a packet that
// doesn't read as XMP and a file without one are left as they are.
#include "motor_run.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <string>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::run_motor;

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const std::string old_packet_date = "2001-02-03T04:05:06Z";

// A PDF/A packet with the old dates, or with none (the first save then
// adds xmp:ModifyDate), and the padding given.
std::string pdfa_packet(std::size_t padding, bool dated = true) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
         "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>\n" +
         (dated ? "<xmp:ModifyDate>" + old_packet_date + "</xmp:ModifyDate>\n"
                  "<xmp:MetadataDate>" + old_packet_date + "</xmp:MetadataDate>\n"
                : std::string()) +
         "<pdf:Producer>Old</pdf:Producer>\n"
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n" +
         std::string(padding, ' ') + "\n<?xpacket end=\"w\"?>";
}

// Dates with a time zone, longer than the "Z" ones each save writes: the
// padding takes up the bytes they leave.
std::string padded_with_zoned_dates() {
  std::string packet = pdfa_packet(2000);
  const std::string zoned = "2001-02-03T09:35:06+05:30";
  for (std::size_t at = packet.find(old_packet_date); at != std::string::npos; at = packet.find(old_packet_date)) {
    packet.replace(at, old_packet_date.size(), zoned);
  }
  return packet;
}

// One page whose content compresses well, the given packet (none when
// empty) and an Info with an old date.
std::string file_with_packet(const std::string& packet) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "BT /F1 12 Tf 72 700 Td (the same line again) Tj ET\n";
  const std::string metadata = packet.empty() ? "" : " /Metadata 5 0 R";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R" + metadata + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      stream("", content),
      packet.empty() ? "null" : stream("/Type /Metadata /Subtype /XML", packet),
      "<< /ModDate (D:20010203040506Z) /Producer (Old) >>",
  };
  return varnosta::pdf_testing::make_pdf(bodies, "/Info 6 0 R");
}

// pikepdf's reading: "same" when the packet's xmp:ModifyDate (and
// xmp:MetadataDate) name the instant of Info's ModDate, then the packet's
// bytes after a tab.
constexpr const char* judge = R"PY(
import sys, re, datetime, logging, pikepdf
logging.disable(logging.CRITICAL)
p = pikepdf.open(sys.argv[1])
def pdf_instant(s):
    m = re.match(r"D:(\d{14})(Z|[+-]\d\d'?\d\d'?)?", s)
    t = datetime.datetime.strptime(m.group(1), "%Y%m%d%H%M%S")
    z = m.group(2) or "Z"
    off = 0 if z == "Z" else (1 if z[0] == "+" else -1) * (int(z[1:3]) * 60 + int(z[-3:].strip("'")[-2:]))
    return t.replace(tzinfo=datetime.timezone(datetime.timedelta(minutes=off)))
info = pdf_instant(str(p.docinfo["/ModDate"]))
raw = p.Root.Metadata.read_bytes() if "/Metadata" in p.Root else b""
try:
    m = p.open_metadata()
    dates = [m.get("xmp:ModifyDate")] + ([m.get("xmp:MetadataDate")] if "xmp:MetadataDate" in m else [])
    same = all(d and datetime.datetime.fromisoformat(d.replace("Z", "+00:00")) == info for d in dates)
except Exception as e:
    same = False
print(("same" if same else "differ") + "\t" + raw.decode("utf-8", "replace"), end="")
)PY";

class DatasXmpRun : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string judged(const fs::path& file) {
    const fs::path script = write("judge.py", judge);
    return run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(file.string())).output;
  }

  base_testing::TempDir dir_;
};

struct Edit {
  const char* operation;
  const char* options;
};
constexpr Edit edits[] = {{"rotulos", R"({"estilo":"I"})"}, {"compactar", "{}"}};

TEST_F(DatasXmpRun, EveryEditWritesItsDateIntoThePacket) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  const std::string plain_packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>application/pdf</dc:format></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  struct Case {
    const char* name;
    std::string packet;
  } cases[] = {{"padded PDF/A", pdfa_packet(2000, false)},
               {"padded PDF/A, longer dates", padded_with_zoned_dates()},
               {"PDF/A", pdfa_packet(0)},
               {"no PDF/A", plain_packet}};
  for (const Case& c : cases) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(c.name) + " " + edit.operation);
      const fs::path in = write("in.pdf", file_with_packet(c.packet));
      const fs::path out = dir_.path() / "out.pdf";
      fs::remove(out);
      const auto ran = run_motor(edit.operation, edit.options, in, out);
      ASSERT_EQ(ran.status, 0) << ran.output;
      EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string())).status, 0);
      const std::string seen = judged(out);
      EXPECT_TRUE(seen.starts_with("same\t")) << seen;
      EXPECT_EQ(seen.find(old_packet_date), std::string::npos) << seen;
      EXPECT_EQ(seen.find("2001-02-03T09:35:06+05:30"), std::string::npos) << seen;
      // The padding gives up what the new dates add.
      if (c.packet.size() > 2000) EXPECT_EQ(seen.size() - 5, c.packet.size()) << seen;
    }
  }
}

TEST_F(DatasXmpRun, PacketsThatDontReadAsXmpAndFilesWithoutOneStayAsTheyAre) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  // The properties' names stand in the text, but the packet's XML is cut.
  const std::string broken = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                             "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><pdfaid:part>2</pdfaid:part><xmp:ModifyDate>" +
                             old_packet_date + "</xmp:ModifyDate><rdf:Description";
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.operation);
    const fs::path in = write("in.pdf", file_with_packet(broken));
    const fs::path out = dir_.path() / "out.pdf";
    const auto ran = run_motor(edit.operation, edit.options, in, out);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(judged(out), "differ\t" + broken);
    const fs::path bare = write("bare.pdf", file_with_packet(""));
    ASSERT_EQ(run_motor(edit.operation, edit.options, bare, out).status, 0);
    EXPECT_EQ(run_command("/usr/bin/python3 -c 'import pikepdf,sys; print(\"/Metadata\" in pikepdf.open(sys.argv[1]).Root)' " +
                          shell_quote(out.string()))
                  .output,
              "False\n");
  }
}

std::size_t count_of(const std::string& text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// An encrypted file whose packet the encryption leaves readable, and one
// whose packet it covers: the update's packet carries the date, readable
// or not as the file had it. A signed file's update carries the packet,
// and its signature still covers its bytes (pdfsig).
TEST_F(DatasXmpRun, EncryptedAndSignedFilesGetTheDateInTheirUpdate) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  const fs::path plain = write("plain.pdf", file_with_packet(pdfa_packet(0)));
  for (const bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "metadata in clear" : "metadata encrypted");
    const fs::path in = dir_.path() / "enc.pdf";
    ASSERT_EQ(run_command("qpdf --encrypt '' owner 256 " + std::string(clear ? "--cleartext-metadata " : "") + "-- " +
                          shell_quote(plain.string()) + " " + shell_quote(in.string()))
                  .status,
              0);
    const fs::path out = dir_.path() / "out.pdf";
    const auto ran = run_motor("rotulos", R"({"estilo":"I"})", in, out);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string())).status, 0);
    EXPECT_TRUE(judged(out).starts_with("same\t")) << judged(out);
    const std::string before = base_testing::read_file_text(in);
    const std::string after = base_testing::read_file_text(out);
    EXPECT_EQ(count_of(after, "<xmp:ModifyDate>"), clear ? count_of(before, "<xmp:ModifyDate>") + 1 : 0);
  }
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path in = base_testing::corpus_dir() / "signed" / "pdfcpu-testPAdES_BB.pdf";
  const fs::path out = dir_.path() / "signed.pdf";
  const auto ran = run_motor("rotulos", R"({"estilo":"I"})", in, out);
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_TRUE(judged(out).starts_with("same\t"));
  const std::string before = base_testing::read_file_text(in);
  const std::string after = base_testing::read_file_text(out);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_NE(after.find("<xmp:ModifyDate>", before.size()), std::string::npos);
  EXPECT_NE(run_command("pdfsig " + shell_quote(out.string())).output.find("Signature is Valid."), std::string::npos);
}

}  // namespace
