// Rules a file can break while everything else about it is PDF/A: each is
// found, and the conversion mends it, which pikepdf confirms on the saved
// file.
#include "content/content_operation.hpp"
#include "fonts/sfnt_font.hpp"
#include "fonts/truetype_subset.hpp"
#include "outside_files.hpp"
#include "pdf/flate.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/font_checks.hpp"
#include "preflight_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace preflight_test;
using Lines = std::vector<std::string>;

// The clean page with annotations, resources and a content stream of its
// own (object 4).
std::string page(const std::string& extra) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + extra + " >>";
}

const std::string catalog_head =
    "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
    "/OutputConditionIdentifier (sRGB) /DestOutputProfile 6 0 R >>] ";

std::string packet_with_conformance(const std::string& letter) {
  std::string packet = pdfa_packet();
  packet.replace(packet.find("<pdfaid:conformance>B") + 20, 1, letter);
  return packet;
}

// A packet that gives the part once more, in a description of its own
// after the first: a reader that takes the last one reads PDF/A-1.
std::string twice_identified_packet() {
  std::string packet = pdfa_packet();
  packet.insert(packet.find("  </rdf:Description>") + 20,
                "\n<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
                "pdfaid:part=\"1\"/>");
  return packet;
}

// A packet that identifies no document of its own: the part and the
// conformance are those of an ingredient it lists, as InDesign writes them.
std::string pantry_identified_packet() {
  std::string packet = pdfa_packet();
  const std::string own = "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n";
  packet.replace(packet.find(own), own.size(),
                 "<xmpMM:Pantry xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"><rdf:Bag><rdf:li "
                 "rdf:parseType=\"Resource\"><xmpMM:InstanceID>uuid:1</xmpMM:InstanceID>" +
                     own + "</rdf:li></rdf:Bag></xmpMM:Pantry>\n");
  return packet;
}

// The clean file as Word or Acrobat save it, with a cross-reference stream
// (10) and an object stream (8) holding object 9, which the catalog names
// and whose hexadecimal string has an odd number of digits, white space
// between; object 11, odd too, which no entry names; and object 12, which
// the catalog names too. With `replaced`, an incremental update, as Acrobat
// appends on a save, replaces object 9 with an object of its own whose
// string is whole, so that no object of the document is odd any more.
std::string object_stream_file(bool replaced = false) {
  std::vector<std::string> bodies = clean_bodies();
  bodies[0] = catalog_head + "/Extra 9 0 R /More 12 0 R >>";
  const std::string packed = "<< /Odd <A B C> >>\n<< /Odd <ABC> >>\n<< /Even <AB> >>";
  bodies.push_back(stream("/Type /ObjStm /N 3 /First 16", "9 0 11 19 12 36 " + packed));
  std::string file = good_header;
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    offsets.push_back(file.size());
    file += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
  }
  // Entries of 1 + 4 + 2 bytes: type, offset or stream, generation or index.
  const auto entry = [](std::uint8_t type, std::size_t field, std::uint16_t last) {
    const auto f = static_cast<std::uint32_t>(field);
    return std::string{static_cast<char>(type), static_cast<char>(f >> 24), static_cast<char>(f >> 16),
                       static_cast<char>(f >> 8), static_cast<char>(f), static_cast<char>(last >> 8),
                       static_cast<char>(last)};
  };
  std::size_t xref_offset = file.size();
  std::string entries = entry(0, 0, 65535);
  for (const std::size_t offset : offsets) entries += entry(1, offset, 0);
  entries += entry(2, 8, 0) + entry(1, xref_offset, 0) + entry(2, 8, 2);
  file += "10 0 obj\n" +
          stream("/Type /XRef /Size 13 /Index [0 11 12 1] /W [1 4 2] /Root 1 0 R /Info 7 0 R " + file_id, entries) +
          "\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  if (!replaced) return file;
  const std::size_t previous = xref_offset;
  const std::size_t object = file.size();
  file += "9 0 obj\n<< /Odd <ABCD> >>\nendobj\n";
  xref_offset = file.size();
  file += "13 0 obj\n" +
          stream("/Type /XRef /Size 14 /Index [9 1 13 1] /W [1 4 2] /Prev " + std::to_string(previous) +
                     " /Root 1 0 R /Info 7 0 R " + file_id,
                 entry(1, object, 0) + entry(1, xref_offset, 0)) +
          "\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  return file;
}

// The clean file as Word saves one, hybrid: its cross-reference table
// gives objects 0 to 7 and its trailer names (XRefStm) a cross-reference
// stream (8), which readers of PDF 1.5 read as well, whose dictionary has
// `entries` and gives object 7 again. No entry names object 8 itself.
std::string hybrid_file(const std::string& entries) {
  std::vector<std::string> bodies = clean_bodies();
  std::string file = good_header;
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    offsets.push_back(file.size());
    file += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
  }
  const auto f = static_cast<std::uint32_t>(offsets.back());
  const std::string entry{'\x01', static_cast<char>(f >> 24), static_cast<char>(f >> 16), static_cast<char>(f >> 8),
                          static_cast<char>(f), '\0', '\0'};
  const std::size_t stream_offset = file.size();
  file += "8 0 obj\n" + stream("/Type /XRef /Size 9 /W [1 4 2] /Index [7 1] " + entries, entry) + "\nendobj\n";
  const std::size_t table = file.size();
  file += "xref\n0 8\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  return file + "trailer\n<< /Size 9 /Root 1 0 R /Info 7 0 R " + file_id + " /XRefStm " +
         std::to_string(stream_offset) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
}

// The clean file with a cross-reference stream (8) for its table, whose
// dictionary has `entries` and which lists objects 0 to 7 but not itself.
std::string xref_stream_file(const std::string& entries) {
  std::vector<std::string> bodies = clean_bodies();
  std::string file = good_header;
  std::string rows{'\0', '\0', '\0', '\0', '\0', '\xff', '\xff'};
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    const auto f = static_cast<std::uint32_t>(file.size());
    rows += std::string{'\x01', static_cast<char>(f >> 24), static_cast<char>(f >> 16), static_cast<char>(f >> 8),
                        static_cast<char>(f), '\0', '\0'};
    file += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
  }
  const std::size_t offset = file.size();
  return file + "8 0 obj\n" +
         stream("/Type /XRef /Size 9 /Index [0 8] /W [1 4 2] /Root 1 0 R /Info 7 0 R " + file_id + " " + entries, rows) +
         "\nendobj\nstartxref\n" + std::to_string(offset) + "\n%%EOF\n";
}

// The file with an incremental update appended, as Acrobat saves one:
// the Info dictionary (7) written again and a cross-reference section whose
// trailer has the identifier `id`.
std::string updated_file(const std::string& file, const std::string& id) {
  const std::size_t keyword = file.rfind("startxref\n");
  const std::string previous = file.substr(keyword + 10, file.find('\n', keyword + 10) - keyword - 10);
  std::string out = file;
  const std::size_t object = out.size();
  out += "7 0 obj\n<< /Title (Clean) /Producer (Tests) >>\nendobj\n";
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
  const std::size_t xref = out.size();
  out += "xref\n7 1\n" + std::string(entry) + "trailer\n<< /Size 8 /Root 1 0 R /Info 7 0 R /Prev " + previous +
         " " + id + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// An identifier whose first string has an odd number of digits.
const std::string odd_file_id =
    "/ID [<00112233445566778899AABBCCDDEEF> <00112233445566778899AABBCCDDEEFF>]";

// The clean file whose catalog names object 8, with a hexadecimal string
// of odd length, where the cross-reference table gives for object 8 an
// offset inside it: readers find it by its header.
std::string misplaced_object_file() {
  std::string file = clean_plus({{1, catalog_head + "/Extra 8 0 R >>"}}, {"<< /Odd <ABC> >>"});
  const std::size_t at = file.find("8 0 obj");
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n", at);
  const std::size_t listed = file.find(entry);
  std::snprintf(entry, sizeof entry, "%010zu", at + 4);
  return file.replace(listed, 10, entry);
}

// The clean file with its metadata claiming another part.
std::string claiming_part(const std::string& part, std::vector<std::pair<std::size_t, std::string>> changes = {},
                          const std::vector<std::string>& extra = {}) {
  changes.emplace_back(5, stream("/Type /Metadata /Subtype /XML",
                                 pdfa_packet(part, "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Clean</rdf:li>"
                                                   "</rdf:Alt></dc:title>\n")));
  return clean_plus(changes, extra);
}

// The clean file claiming level A of a part, tagged or not: a tagged one's
// catalog marks it so and holds its structure tree (8, then its elements
// from 9).
std::string claiming_level_a(const std::string& part, bool tagged,
                             std::vector<std::string> tree = {"<< /Type /StructTreeRoot /K [] >>"}) {
  std::string file = tagged ? claiming_part(part, {{1, catalog_head + "/MarkInfo << /Marked true >> /StructTreeRoot "
                                                                      "8 0 R >>"}},
                                            tree)
                            : claiming_part(part);
  return file.replace(file.find("<pdfaid:conformance>B"), 21, "<pdfaid:conformance>A");
}

// The clean file claiming PDF/A-1, its page showing one annotation of the
// type (8) with an appearance (9).
std::string pdfa1_annotating(const std::string& subtype, const std::string& entries = "") {
  return claiming_part("1", {{3, page("/Annots [8 0 R]")}},
                       {"<< /Type /Annot /Subtype /" + subtype + " /Rect [0 0 10 10] /F 4 /AP << /N 9 0 R >> " +
                            entries + " >>",
                        stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")});
}

// The clean file embedding files, numbered from 8 with their file
// specifications after them.
std::string embedding(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string names;
  std::vector<std::string> specs;
  std::vector<std::string> streams;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::size_t spec = 8 + files.size() + k;
    names += "(" + files[k].first + ") " + std::to_string(spec) + " 0 R ";
    streams.push_back(stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", files[k].second));
    specs.push_back("<< /Type /Filespec /F (" + files[k].first + ") /UF (" + files[k].first + ") /EF << /F " +
                    std::to_string(8 + k) + " 0 R >> >>");
  }
  streams.insert(streams.end(), specs.begin(), specs.end());
  return clean_plus({{1, catalog_head + "/Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>"}}, streams);
}

struct Case {
  const char* name;
  std::string file;
  Lines found;
  // A pikepdf expression over `pdf` (the saved file) and `raw` (its bytes)
  // that holds once the conversion has mended the rule.
  const char* mended;
};

std::vector<Case> cases() {
  std::string broken_packet = pdfa_packet();
  broken_packet.replace(broken_packet.find("</rdf:RDF>"), 10, "</rdf:RDFX>");
  return {
      {"a link shown only after a toggle",
       clean_plus({{3, page("/Annots [8 0 R]")}},
                  {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /F 260 >>"}),
       {"6.3.2|1|A Link annotation isn't set to print, or is hidden"},
       "int(pdf.pages[0].Annots[0].F) & (1 | 2 | 4 | 32 | 256) == 4"},
      {"an inline image asking to be interpolated",
       clean_with(4, stream("", "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x80 EI Q")),
       {"6.2.8|-|An inline image asks to be interpolated"},
       "b'BI' in pdf.pages[0].Contents.read_bytes() and b'/I true' not in pdf.pages[0].Contents.read_bytes()"},
      {"content compressed with LZW holding an inline image compressed with LZW",
       // The content, q 10 0 0 10 0 0 cm BI /W 10 /H 1 /BPC 8 /CS /G /F [/AHx /LZW] ID 800B6050220C0C8501> EI Q,
       // coded with LZW and written in hexadecimal.
       clean_with(4, stream("/Filter [/ASCIIHexDecode /LZWDecode]",
                            "801C44031180820B058241A1463368808449100BCAF03828BC910388908A043100E2224329C448F1123080B6"
                            "2F20920F11126168AE5D10124891D180C08436180D46032190C0873E1C4E8623E1011620518080>")),
       {"6.1.10|-|An inline image uses LZW compression", "6.1.7.2|-|A stream uses LZW compression"},
       "b'LZW' not in pdf.pages[0].Contents.read_bytes() and '/LZWDecode' not in str(pdf.pages[0].Contents.Filter)"},
      {"forms carrying PostScript",
       clean_plus({{3, page("/Resources << /XObject << /X1 8 0 R /X2 9 0 R >> >>")},
                   {4, stream("", "/X1 Do /X2 Do")}},
                  {stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Subtype2 /PS", ""),
                   stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /PS 10 0 R", ""),
                   stream("", "showpage")}),
       {"6.2.9.1|-|A form XObject carries PostScript (PS or Subtype2 PS)"},
       "all('/PS' not in x and '/Subtype2' not in x for _, x in pdf.pages[0].Resources.XObject.items())"},
      {"additional actions on a field between the form and its widget",
       clean_plus({{1, catalog_head + "/AcroForm << /Fields [10 0 R] >> >>"}, {3, page("/Annots [8 0 R]")}},
                  {"<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /F 4 /Parent 9 0 R /AP << /N 11 0 R >> >>",
                   "<< /T (inner) /Parent 10 0 R /Kids [8 0 R] /AA << /F << /S /URI /URI (http://x) >> >> >>",
                   "<< /FT /Tx /T (outer) /Kids [9 0 R] >>",
                   stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")}),
       {"6.4.1|-|A form field has additional actions"},
       "'/AA' not in pdf.Root.AcroForm.Fields[0].Kids[0]"},
      {"optional content configurations without names, switching by themselves, leaving groups out",
       clean_plus({{1, catalog_head + "/OCProperties << /OCGs [8 0 R 9 0 R] /D << /Order [8 0 R] /AS [<< /Event "
                                      "/View /Category [/View] /OCGs [8 0 R] >>] >> /Configs [<< /Name (A) >> "
                                      "<< /Name (A) >>] >> >>"}},
                  {"<< /Type /OCG /Name (One) >>", "<< /Type /OCG /Name (Two) >>"}),
       {"6.9|-|An optional content configuration has no Name",
        "6.9|-|Two optional content configurations have the same Name",
        "6.9|-|An optional content configuration switches groups by itself (AS)",
        "6.9|-|The Order of an optional content configuration leaves out some of its groups"},
       "(lambda o, cs: all('/AS' not in c for c in cs) and len({str(c.Name) for c in cs}) == 3"
       " and {g.objgen for g in o.D.Order} == {g.objgen for g in o.OCGs})"
       "(pdf.Root.OCProperties, [pdf.Root.OCProperties.D, *pdf.Root.OCProperties.Configs])"},
      {"a trailer pointing past the cross-reference table (startxref), which qpdf calls damaged",
       [] {
         std::string file = pdf_file(clean_bodies(), clean_trailer);
         const std::size_t at = file.rfind("startxref\n") + 10;
         return file.replace(at, file.find('\n', at) - at, "12");
       }(),
       {"6.1.4|-|The cross-reference data can't be read where the trailers point (startxref, Prev); the file was read "
        "by its object headers"},
       "raw[int(raw.rsplit(b'startxref', 1)[1].split()[0]):].startswith(b'xref') or "
       "__import__('re').match(rb'\\d+ \\d+ obj', raw[int(raw.rsplit(b'startxref', 1)[1].split()[0]):])"},
      {"data after the end-of-file marker", pdf_file(clean_bodies(), clean_trailer) + "garbage\n",
       {"6.1.3|-|Data follows the file's last end-of-file marker (%%EOF)"},
       "raw.rstrip(b'\\r\\n').endswith(b'%%EOF') and len(raw) - len(raw.rstrip(b'\\r\\n')) <= 2"},
      {"a catalog packet that isn't well-formed XML", clean_with(5, stream("/Type /Metadata /Subtype /XML", broken_packet)),
       {"6.6.2.1|-|The metadata stream 5 0 R can't be read as XMP"},
       "b'</rdf:RDF>' in pdf.Root.Metadata.read_bytes() and b'RDFX' not in pdf.Root.Metadata.read_bytes()"},
      {"a catalog packet that isn't well-formed XML, in a stream that doesn't say it is metadata",
       clean_with(5, stream("/Subtype /XML", broken_packet)),
       {"6.6.2.1|-|The catalog's metadata stream doesn't have Type Metadata and Subtype XML",
        "6.6.2.1|-|The metadata stream 5 0 R can't be read as XMP"},
       "pdf.Root.Metadata.Type == '/Metadata' and b'RDFX' not in pdf.Root.Metadata.read_bytes()"},
      {"a catalog packet in a stream that says it is metadata but not of which kind",
       clean_with(5, stream("/Type /Metadata", pdfa_packet())),
       {"6.6.2.1|-|The catalog's metadata stream doesn't have Type Metadata and Subtype XML"},
       "pdf.Root.Metadata.Type == '/Metadata' and pdf.Root.Metadata.Subtype == '/XML'"},
      {"a page's packet that can't be read (the conversion drops it)",
       clean_plus({{3, page("/Metadata 8 0 R")}}, {stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta><unclosed>")}),
       {"6.6.2.1|-|The metadata stream 8 0 R can't be read as XMP"}, "'/Metadata' not in pdf.pages[0]"},
      {"an attachment claiming PDF/A-2 that isn't, beside one that is",
       clean_plus({{1, catalog_head + "/Names << /EmbeddedFiles << /Names [(good.pdf) 8 0 R (bad.pdf) 9 0 R] >> >> >>"}},
                  {"<< /Type /Filespec /F (good.pdf) /UF (good.pdf) /EF << /F 10 0 R >> >>",
                   "<< /Type /Filespec /F (bad.pdf) /UF (bad.pdf) /EF << /F 11 0 R >> >>",
                   stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", pdf_file(clean_bodies(), clean_trailer)),
                   stream("/Type /EmbeddedFile /Subtype /application#2Fpdf",
                          clean_with(1, catalog_head + "/OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >> >>"))}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"an attachment whose UF stream, which qpdf and pikepdf extract, isn't the PDF/A file its F stream is",
       clean_plus({{1, catalog_head + "/Names << /EmbeddedFiles << /Names [(good.pdf) 8 0 R (two.pdf) 9 0 R] >> >> >>"}},
                  {"<< /Type /Filespec /F (good.pdf) /UF (good.pdf) /EF << /F 10 0 R /UF 10 0 R >> >>",
                   "<< /Type /Filespec /F (two.pdf) /UF (two.pdf) /EF << /F 10 0 R /UF 11 0 R >> >>",
                   stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", pdf_file(clean_bodies(), clean_trailer)),
                   stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", "%PDF-1.7 but text\n")}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"an attachment that isn't PDF/A in a file specification without Type, which pikepdf lists all the same",
       clean_plus({{1, catalog_head + "/Names << /EmbeddedFiles << /Names [(good.pdf) 8 0 R (bad.txt) 9 0 R] >> >> >>"}},
                  {"<< /F (good.pdf) /UF (good.pdf) /EF << /F 10 0 R >> >>",
                   "<< /F (bad.txt) /UF (bad.txt) /EF << /F 11 0 R >> >>",
                   stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", pdf_file(clean_bodies(), clean_trailer)),
                   stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "text\n")}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"an attachment claiming PDF/A-1 that uses transparency, beside one claiming PDF/A-1 that doesn't",
       embedding({{"good.pdf", claiming_part("1")},
                  {"bad.pdf", claiming_part("1", {{3, page("/Resources << /ExtGState << /G << /ca 0.5 >> >> >>")},
                                                  {4, stream("", "/G gs 0 0 1 rg 10 10 50 50 re f")}})}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"an attachment that isn't PDF/A in a file specification written into a link's action",
       clean_plus({{3, page("/Annots [8 0 R]")}},
                  {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /Border [0 0 0] /A << /S /GoToR /D [0 /Fit] "
                   "/F << /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 9 0 R >> >> >> >>",
                   stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "text\n")}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"}, "b'/EF' not in raw"},
      {"an attachment that isn't PDF/A in a file specification written into the catalog's AF",
       clean_plus({{1, catalog_head + "/AF [<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Data /EF << "
                                      "/F 8 0 R >> >>] >>"}},
                  {stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "text\n")}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"}, "b'/EF' not in raw"},
      {"attachments claiming PDF/A-1 with annotations of types only PDF/A-2 allows, or an empty EmbeddedFiles tree",
       embedding({{"good.pdf", pdfa1_annotating("Square")},
                  {"polygon.pdf", pdfa1_annotating("Polygon", "/Vertices [0 0 10 0 5 10]")},
                  {"attached.pdf", pdfa1_annotating("FileAttachment", "/FS << /Type /Filespec /F (a.txt) /UF (a.txt) >>")},
                  {"tree.pdf", claiming_part("1", {{1, catalog_head + "/Names << /EmbeddedFiles << /Names [] >> >> >>"}})}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"attachments claiming level A of PDF/A-1 or PDF/A-2 that aren't tagged, beside ones that are",
       embedding({{"good.pdf", claiming_level_a("1", true)},
                  {"tagged.pdf", claiming_level_a("2", true)},
                  {"one-a.pdf", claiming_level_a("1", false)},
                  {"two-a.pdf", claiming_level_a("2", false)}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf', 'tagged.pdf']"},
      {"attachments claiming level A whose structure has a type neither standard nor mapped to one, beside one "
       "whose role map maps it",
       embedding({{"mapped.pdf", claiming_level_a("2", true,
                                                  {"<< /Type /StructTreeRoot /K [9 0 R] /RoleMap << /Custom /P >> >>",
                                                   "<< /Type /StructElem /S /Custom /P 8 0 R >>"})},
                  {"custom.pdf", claiming_level_a("2", true,
                                                  {"<< /Type /StructTreeRoot /K [9 0 R] >>",
                                                   "<< /Type /StructElem /S /Custom /P 8 0 R >>"})},
                  {"nested.pdf", claiming_level_a("1", true,
                                                  {"<< /Type /StructTreeRoot /K [9 0 R] /RoleMap << /Custom /P >> >>",
                                                   "<< /Type /StructElem /S /Custom /P 8 0 R /K [10 0 R] >>",
                                                   "<< /Type /StructElem /S /Odd /P 9 0 R >>"})}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['mapped.pdf']"},
      {"an attachment claiming PDF/A-1 that embeds a file",
       embedding({{"good.pdf", claiming_part("1")}, {"bad.pdf", [] {
                    std::string inner = embedding({{"inner.pdf", claiming_part("1")}});
                    return inner.replace(inner.find("<pdfaid:part>2"), 14, "<pdfaid:part>1");
                  }()}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"attachments claiming PDF/A-2 without a conformance level, and PDF/A-1 at level U, beside one at B",
       embedding({{"good.pdf", pdf_file(clean_bodies(), clean_trailer)}, {"bare.pdf", [] {
                    std::string packet = pdfa_packet();
                    packet.erase(packet.find("<pdfaid:conformance>"), 43);
                    return clean_with(5, stream("/Type /Metadata /Subtype /XML", packet));
                  }()},
                  {"one-u.pdf", [] {
                     std::string packet = packet_with_conformance("U");
                     packet.replace(packet.find("<pdfaid:part>2"), 14, "<pdfaid:part>1");
                     return clean_with(5, stream("/Type /Metadata /Subtype /XML", packet));
                   }()}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"an attachment claiming PDF/A-2 that embeds, two levels down, a file that isn't PDF/A",
       embedding({{"good.pdf", embedding({{"inner.pdf", pdf_file(clean_bodies(), clean_trailer)}})},
                  {"bad.pdf", embedding({{"inner.pdf", embedding({{"text.pdf", "%PDF-1.7 but text\n"}})}})}}),
       {"6.8|-|Embedded files must be PDF/A files themselves (use PDF/A-3 for others)"},
       "sorted(pdf.attachments.keys()) == ['good.pdf']"},
      {"an output intent naming a profile outside the file",
       clean_with(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [<< /Type /OutputIntent /S "
                     "/GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 6 0 R /DestOutputProfileRef "
                     "<< /URLs [<< /FS /URL /F (http://example.com/p.icc) >>] >> >>] >>"),
       {"6.2.3|-|An output intent refers to a profile outside the file (DestOutputProfileRef)"},
       "all('/DestOutputProfileRef' not in i and '/DestOutputProfile' in i for i in pdf.Root.OutputIntents)"},
      {"a hexadecimal string with an odd number of digits in the catalog",
       clean_with(1, catalog_head + "/Odd <ABC> >>"),
       {"6.1.6|-|A hexadecimal string in an object has an odd number of digits, or bytes other than digits and "
        "white space"},
       "b'<ABC>' not in raw and bytes(pdf.Root.Odd) == b'\\xab\\xc0'"},
      {"a file identifier with an odd number of digits in the trailer",
       pdf_file(clean_bodies(),
                "/ID [<00112233445566778899AABBCCDDEEF> <00112233445566778899AABBCCDDEEFF>] /Info 7 0 R"),
       {"6.1.6|-|A hexadecimal string in an object has an odd number of digits, or bytes other than digits and "
        "white space"},
       "bytes(pdf.trailer.ID[0]).hex() == '00112233445566778899aabbccddeef0'"},
      {"a file identifier with an odd number of digits in the trailer of an update",
       updated_file(pdf_file(clean_bodies(), clean_trailer), odd_file_id),
       {"6.1.6|-|A hexadecimal string in an object has an odd number of digits, or bytes other than digits and "
        "white space"},
       "bytes(pdf.trailer.ID[0]).hex() == '00112233445566778899aabbccddeef0'"},
      {"a hexadecimal string with an odd number of digits in an object stream", object_stream_file(),
       {"6.1.6|-|A hexadecimal string in an object has an odd number of digits, or bytes other than digits and "
        "white space"},
       "bytes(pdf.Root.Extra.Odd) == b'\\xab\\xc0'"},
      {"a hexadecimal string with an odd number of digits in a hybrid file's cross-reference stream",
       hybrid_file("/Odd <ABC>"),
       {"6.1.6|-|A hexadecimal string in an object has an odd number of digits, or bytes other than digits and "
        "white space"},
       "b'<ABC>' not in raw"},
      {"a hybrid file's cross-reference stream naming an external file", hybrid_file("/F (x.pdf) /FFilter /LZWDecode"),
       {"6.1.7.1|-|A stream refers to an external file"}, "b'LZW' not in raw and b'x.pdf' not in raw"},
      {"a hybrid file's cross-reference stream whose Length is one byte short",
       [] {
         std::string file = hybrid_file("");
         return file.replace(file.find("/Length 7 >>"), 12, "/Length 6 >>");
       }(),
       {"6.1.7.1|-|A stream's Length doesn't match the bytes of its data"}, "b'/XRefStm' not in raw"},
      {"a cross-reference stream that lists no entry for itself, naming an external file",
       xref_stream_file("/F (x.pdf)"), {"6.1.7.1|-|A stream refers to an external file"}, "b'x.pdf' not in raw"},
      {"a hybrid file's cross-reference stream with an integer past the limits", hybrid_file("/Big 2147483648"),
       {"6.1.13|-|An integer is outside the 32-bit range"}, "b'2147483648' not in raw"},
      {"a hexadecimal string with an odd number of digits in an object not at its cross-reference offset",
       misplaced_object_file(),
       {"6.1.6|-|A hexadecimal string in an object has an odd number of digits, or bytes other than digits and "
        "white space",
        "6.1.4|-|An object isn't at the offset its cross-reference entry gives"},
       "bytes(pdf.Root.Extra.Odd) == b'\\xab\\xc0'"},
      {"the PDF/A part given twice, in two descriptions",
       clean_with(5, stream("/Type /Metadata /Subtype /XML", twice_identified_packet())),
       {"6.6.4|-|The metadata gives pdfaid:part more than once"},
       "pdf.Root.Metadata.read_bytes().count(b'pdfaid:part') == 2"},
      {"a packet whose only identification is a pantry ingredient's",
       clean_with(5, stream("/Type /Metadata /Subtype /XML", pantry_identified_packet())),
       {"6.6.4|-|The metadata doesn't identify the file as PDF/A-2b"},
       "b'<pdfaid:part>2</pdfaid:part>' in pdf.Root.Metadata.read_bytes() and b'Pantry' not in "
       "pdf.Root.Metadata.read_bytes()"},
      {"a conformance letter in lower case", clean_with(5, stream("/Type /Metadata /Subtype /XML", packet_with_conformance("b"))),
       {"6.6.4|-|The metadata doesn't identify the file as PDF/A-2b"},
       "b'<pdfaid:conformance>B</pdfaid:conformance>' in pdf.Root.Metadata.read_bytes()"},
  };
}

// The case is found as it says, and the conversion mends it: nothing is
// left, in the document or in the file it saves, and pikepdf agrees.
void expect_found_and_mended(const Case& c, const base_testing::TempDir& dir) {
  EXPECT_EQ(check_lines(c.file), c.found) << c.name;
  pdf::CosDocument document = open_file(c.file);
  auto converted = preflight::convert_to_pdfa(document, PdfaLevel::Pdfa2b);
  ASSERT_TRUE(converted) << c.name << ": " << converted.error().text();
  EXPECT_EQ(finding_lines(converted->findings), Lines{}) << c.name;
  const std::string saved = saved_text(document);
  EXPECT_EQ(check_lines(saved), Lines{}) << c.name;
  const std::filesystem::path path = dir / "saved.pdf";
  std::ofstream(path, std::ios::binary) << saved;
  const std::string probe = "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                            "raw = open(sys.argv[1], 'rb').read()\nprint('mended' if (" +
                            std::string(c.mended) + ") else 'not mended')\n";
  const base_testing::CommandResult r = base_testing::run_command(
      system_python + " -c " + base_testing::shell_quote(probe) + " " + path.string(), 60);
  EXPECT_EQ(r.output, "mended\n") << c.name;
}

TEST(ConvertToPdfa, RulesOfOtherwiseCleanFilesFoundAndMended) {
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf for " << system_python);
  base_testing::TempDir dir("tolvanesk-pdfa-mended");
  for (const Case& c : cases()) expect_found_and_mended(c, dir);
}

// TrueType CIDFonts, embedded, whose dictionaries disagree with what they
// are read with: CIDToGIDMap left out (readers take CIDs for glyph ids,
// but PDF/A asks for the map to be written), a CIDSystemInfo naming
// another collection than the embedded CMap's or its supplement too low
// (the CIDs are the CMap's, whatever the CIDFont says), and a CMap whose
// WMode differs from its program's, which the conversion can't decide and
// leaves. The program is Liberation Sans cut down to the glyph of "H".
TEST(ConvertToPdfa, CidFontsThatDisagreeWithTheirMapsFoundAndMended) {
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf for " << system_python);
  const std::string face = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  TOLVANESK_REQUIRE(std::filesystem::exists(face), "fonts-liberation2");
  const std::string bytes = base_testing::read_file_text(face);
  const auto font = varnosta::fonts::SfntFont::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(font) << font.error();
  const std::uint32_t glyph = font->unicode_cmap()->glyph(U'H');
  ASSERT_NE(glyph, 0u);
  const long width = std::lround(*font->advance(glyph) * 1000.0 / font->units_per_em());
  const auto program = varnosta::fonts::subset_truetype(font->bytes(), {glyph}, {});
  ASSERT_TRUE(program) << program.error();
  const std::string code = fmt::format("{:04X}", glyph);
  // A CMap sending every two-byte code to the CID of its value.
  const auto cmap = [](const std::string& dict) {
    return stream("/Type /CMap /CMapName /Mine-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> " + dict,
                  "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Japan1) /Supplement 2 >> def /CMapName /Mine-H def /CMapType 1 def 1 "
                  "begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange "
                  "endcmap CMapName currentdict /CMap defineresource pop end end");
  };
  const auto file = [&](const std::string& encoding, const std::string& cid_entries, const std::string& cmap_body) {
    std::vector<std::string> extra = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding " + encoding + " /DescendantFonts [9 0 R] >>",
        fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /FontDescriptor 10 0 R /DW 1000 "
                    "/W [{} [{}]] {} >>",
                    glyph, width, cid_entries),
        "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] /ItalicAngle 0 "
        "/Ascent 905 /Descent -212 /CapHeight 729 /StemV 80 /FontFile2 11 0 R >>",
        stream("/Length1 " + std::to_string(program->size()), std::string(program->begin(), program->end()))};
    if (!cmap_body.empty()) extra.push_back(cmap_body);
    return clean_plus({{3, page("/Resources << /Font << /F1 8 0 R >> >>")},
                       {4, stream("", "BT /F1 24 Tf 20 100 Td <" + code + "> Tj ET")}},
                      extra);
  };
  const std::string identity = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
  const std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 1 >>";
  base_testing::TempDir dir("tolvanesk-pdfa-cid-maps");
  const Case mended[] = {
      {"a TrueType CIDFont without CIDToGIDMap", file("/Identity-H", identity, ""),
       {"6.2.11.3.2|-|The TrueType CIDFont of the font LiberationSans has no CIDToGIDMap stream or Identity"},
       "pdf.pages[0].Resources.Font.F1.DescendantFonts[0].CIDToGIDMap == pikepdf.Name.Identity"},
      {"a CIDFont of another collection than its CMap's", file("12 0 R", identity + " /CIDToGIDMap /Identity", cmap("")),
       {"6.2.11.3.1|-|The CIDSystemInfo of the font LiberationSans doesn't name the character collection of its CMap"},
       "str(pdf.pages[0].Resources.Font.F1.DescendantFonts[0].CIDSystemInfo.Ordering) == 'Japan1' and "
       "int(pdf.pages[0].Resources.Font.F1.DescendantFonts[0].CIDSystemInfo.Supplement) == 2"},
      {"a CIDFont of an earlier supplement than its CMap's", file("12 0 R", japan1 + " /CIDToGIDMap /Identity", cmap("")),
       {"6.2.11.3.1|-|The CIDSystemInfo of the font LiberationSans doesn't name the character collection of its CMap"},
       "int(pdf.pages[0].Resources.Font.F1.DescendantFonts[0].CIDSystemInfo.Supplement) == 2"},
  };
  for (const Case& c : mended) expect_found_and_mended(c, dir);
  const std::string vertical = file("12 0 R", japan1 + " /CIDToGIDMap /Identity", cmap("/WMode 1"));
  const Lines wmode = {
      "6.2.11.3.1|-|The CIDSystemInfo of the font LiberationSans doesn't name the character collection of its CMap",
      "6.2.11.3.3|-|The WMode of the CMap of the font LiberationSans differs from its program's"};
  EXPECT_EQ(check_lines(vertical), wmode);
  pdf::CosDocument document = open_file(vertical);
  auto converted = preflight::convert_to_pdfa(document, PdfaLevel::Pdfa2b);
  ASSERT_TRUE(converted) << converted.error().text();
  EXPECT_EQ(finding_lines(converted->findings), Lines{wmode[1]});
  // A CMap named that is no standard one, nor embedded; the Unicode maps
  // Adobe names are no encodings.
  for (const std::string name : {"/Mine-H", "/Adobe-Japan1-UCS2"}) {
    const Lines found = check_lines(file(name, identity + " /CIDToGIDMap /Identity", ""));
    EXPECT_NE(std::find(found.begin(), found.end(),
                        "6.2.11.3.3|-|The font LiberationSans uses a CMap that is neither embedded nor a standard one"),
              found.end())
        << name << ": " << ::testing::PrintToString(found);
  }
}

// The standard CMaps are of the collections their names tell.
TEST(PdfaCheck, StandardCMapsNameTheirCollections) {
  const pdf::CosDocument document = open_file(pdf_file(clean_bodies(), clean_trailer));
  const std::pair<const char*, const char*> cases[] = {
      {"UniJIS-UCS2-H", "Japan1"}, {"90ms-RKSJ-V", "Japan1"},     {"H", "Japan1"},
      {"UniGB-UTF16-H", "GB1"},    {"GBK-EUC-H", "GB1"},          {"ETen-B5-H", "CNS1"},
      {"HKscs-B5-V", "CNS1"},      {"UniCNS-UCS2-H", "CNS1"},     {"KSCms-UHC-H", "Korea1"},
      {"UniKS-UTF16-V", "Korea1"}, {"Adobe-Korea1-UCS2", "Korea1"}, {"Identity-H", ""},
      {"Mine-H", ""},
  };
  for (const auto& [name, ordering] : cases) {
    pdf::CosDictionary type0;
    pdf::dict_set(type0, "Encoding", pdf::new_name_object(name));
    const auto collection = preflight::cmap_collection(document, type0);
    EXPECT_EQ(collection ? collection->registry + "-" + collection->ordering : std::string(),
              *ordering == '\0' ? std::string() : "Adobe-" + std::string(ordering))
        << name;
  }
}

// What a signature covers can't be mended without breaking it: a signature
// reference with a digest of its own, and permissions other than UR3 and
// DocMDP, stay findings and the conversion refuses.
// What content writes, the conversion leaves as it is: a hexadecimal
// string of odd length, a rendering intent other than the four standard
// ones (set by ri or given by an inline image), and an image's Intent stay
// findings, and the conversion refuses.
TEST(ConvertToPdfa, ContentStringsAndRenderingIntentsRefuse) {
  const std::string xobjects = "/Resources << /XObject << /Im 8 0 R >> >>";
  // Inline images whose end the content lexer doesn't know: compressed
  // without a length, with "EI" in a later name, so that the end is found by
  // a search; and a broken dictionary, the image passed over.
  const std::string guessed_image = "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G /F /Fl ID \x80 EI Q";
  const std::string dropped_image = "q BI /W 1 /H 1 /BPC 8 /CS /G ) ID < EI Q";
  for (const std::string& image : {guessed_image, dropped_image}) {
    const std::string data = image + " /EIX gs";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    EXPECT_EQ(varnosta::content::parse_content(bytes, {}).uncertain_inline_images, 1u) << image;
  }
  const struct {
    std::string file;
    Lines found;
  } cases[] = {
      {clean_with(4, stream("", "0 0 1 rg 10 10 50 50 re f BT ET <ABC> pop")),
       {"6.1.6|-|A hexadecimal string in content has an odd number of digits, or bytes other than digits and white "
        "space"}},
      // Read past an operand the lexer drops.
      {clean_with(4, stream("", "0 0 1 rg 10 10 50 50 re f BT <4G> Tj ET")),
       {"6.1.6|-|A hexadecimal string in content has an odd number of digits, or bytes other than digits and white "
        "space"}},
      // Read on past an inline image whose end was guessed, or that was
      // passed over.
      {clean_with(4, stream("", guessed_image + " <ABC> pop /EIX gs")),
       {"6.1.6|-|A hexadecimal string in content has an odd number of digits, or bytes other than digits and white "
        "space"}},
      {clean_with(4, stream("", dropped_image + " <ABC> pop /EIX gs")),
       {"6.1.6|-|A hexadecimal string in content has an odd number of digits, or bytes other than digits and white "
        "space"}},
      {clean_with(4, stream("", "/Foo ri 0 0 1 rg 10 10 50 50 re f")),
       {"6.2.5|-|Content sets the rendering intent Foo, which isn't a standard one"}},
      {clean_with(4, stream("", "(Perceptual) ri /Perceptual ri 0 0 1 rg 10 10 50 50 re f")),
       {"6.2.5|-|Content sets a rendering intent that isn't a name"}},
      {clean_with(4, stream("", "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G /Intent /Bar ID \x80 EI Q")),
       {"6.2.5|-|Content sets the rendering intent Bar, which isn't a standard one"}},
      {clean_plus({{3, page(xobjects)}, {4, stream("", "q 10 0 0 10 0 0 cm /Im Do Q")}},
                  {stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
                          "/DeviceGray /Intent /Baz",
                          "\x80")}),
       {"6.2.5|-|An image has the rendering intent Baz, which isn't a standard one"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_lines(c.file), c.found) << c.file;
    pdf::CosDocument document = open_file(c.file);
    auto converted = preflight::convert_to_pdfa(document, PdfaLevel::Pdfa2b);
    ASSERT_TRUE(converted);
    EXPECT_EQ(finding_lines(converted->findings), c.found) << c.file;
  }
  // The samples of an inline image the lexer drops, its dictionary broken,
  // are not read as strings.
  EXPECT_EQ(check_lines(clean_with(4, stream("", "0 0 1 rg 10 10 50 50 re f q BI /W 1 /H 1 /BPC 8 /CS /G ) ID < EI Q "
                                                 "0 0 1 1 re f"))),
            Lines{});
  // The four standard intents, and hexadecimal strings in pairs, are clean.
  EXPECT_EQ(check_lines(clean_with(4, stream("", "/AbsoluteColorimetric ri /RelativeColorimetric ri /Saturation ri "
                                                 "/Perceptual ri 0 0 1 rg 10 10 50 50 re f BT ET <AB C D> pop"))),
            Lines{});
}

// What a later revision supersedes is not the document's: a copy of an
// object in an object stream that an update replaced, or that the
// cross-reference doesn't name, and the trailer of an earlier section. Their
// odd strings are not judged, while the objects the stream still gives and
// the last trailer are.
TEST(ConvertToPdfa, WhatLaterRevisionsSupersedeIsNotJudged) {
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf for " << system_python);
  const struct {
    const char* name;
    std::string file;
    // What a reader takes for the document, printed by pikepdf.
    const char* probe;
    const char* read;
  } cases[] = {
      {"an object stream whose odd object an update replaced", object_stream_file(true),
       "print(bytes(pdf.Root.Extra.Odd).hex(), bytes(pdf.Root.More.Even).hex(), pdf.get_object(9, 0).is_indirect)",
       "abcd ab True\n"},
      {"an odd file identifier in the trailer an update superseded",
       updated_file(pdf_file(clean_bodies(), odd_file_id + " /Info 7 0 R"), file_id),
       "print(bytes(pdf.trailer.ID[0]).hex(), b'<00112233445566778899AABBCCDDEEF>' in raw)",
       "00112233445566778899aabbccddeeff True\n"},
  };
  base_testing::TempDir dir("tolvanesk-pdfa-replaced");
  for (const auto& c : cases) {
    EXPECT_EQ(check_lines(c.file), Lines{}) << c.name;
    const std::filesystem::path path = dir / "replaced.pdf";
    std::ofstream(path, std::ios::binary) << c.file;
    const std::string probe = "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                              "raw = open(sys.argv[1], 'rb').read()\n" +
                              std::string(c.probe) + "\n";
    const base_testing::CommandResult r = base_testing::run_command(
        system_python + " -c " + base_testing::shell_quote(probe) + " " + path.string(), 60);
    EXPECT_EQ(r.output, c.read) << c.name;
  }
}

TEST(ConvertToPdfa, SignatureDigestsAndOtherPermissionsRefuse) {
  const std::string file = clean_plus(
      {{1, catalog_head + "/Perms << /DocMDP 8 0 R /Foo << >> >> >>"}},
      {"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> "
       "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /DigestMethod /MD5 >>] >>"});
  const Lines found{"6.1.12|-|The permissions dictionary has the entry Foo, not only UR3 and DocMDP",
                    "6.1.12|-|A signature reference has a digest of its own (DigestLocation, DigestMethod or "
                    "DigestValue)"};
  EXPECT_EQ(check_lines(file), found);
  pdf::CosDocument document = open_file(file);
  auto converted = preflight::convert_to_pdfa(document, PdfaLevel::Pdfa2b);
  ASSERT_TRUE(converted);
  EXPECT_EQ(finding_lines(converted->findings), found);
}

// An object stream is read once for the file, within what the object
// streams of a file its size may decode to: the check reads it through the
// document, and one the reader refuses leaves its objects unread, which the
// check says rather than judging on a copy of its own. Object 8 is an
// object stream compressed twice, whose member 9, which the catalog names,
// is followed by 2 MiB of spaces: more than a stream of its size may make.
TEST(PdfaCheck, ObjectStreamsTheFileMayNotDecodeAreNotPassedUnread) {
  std::vector<std::string> bodies = clean_bodies();
  bodies[0] = catalog_head + "/Extra 9 0 R >>";
  const std::string members = "9 0 << /Even <AB> >>" + std::string(2u << 20, ' ');
  const auto twice = [](const std::string& data) {
    const std::vector<std::uint8_t> once =
        pdf::zlib_compress(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    const std::vector<std::uint8_t> again = pdf::zlib_compress(once);
    return std::string(again.begin(), again.end());
  };
  bodies.push_back(stream("/Type /ObjStm /N 1 /First 4 /Filter [/FlateDecode /FlateDecode]", twice(members)));
  ASSERT_LT(bodies.back().size(), 1024u);
  std::string file = good_header;
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < bodies.size(); ++k) {
    offsets.push_back(file.size());
    file += std::to_string(k + 1) + " 0 obj\n" + bodies[k] + "\nendobj\n";
  }
  const auto entry = [](std::uint8_t type, std::size_t field, std::uint16_t last) {
    const auto f = static_cast<std::uint32_t>(field);
    return std::string{static_cast<char>(type), static_cast<char>(f >> 24), static_cast<char>(f >> 16),
                       static_cast<char>(f >> 8), static_cast<char>(f), static_cast<char>(last >> 8),
                       static_cast<char>(last)};
  };
  const std::size_t xref_offset = file.size();
  std::string entries = entry(0, 0, 65535);
  for (const std::size_t offset : offsets) entries += entry(1, offset, 0);
  entries += entry(2, 8, 0) + entry(1, xref_offset, 0);
  file += "10 0 obj\n" +
          stream("/Type /XRef /Size 11 /W [1 4 2] /Root 1 0 R /Info 7 0 R " + file_id, entries) +
          "\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
  const pdf::CosDocument document = open_file(file);
  EXPECT_TRUE(pdf::get_object(document, 9, 0)->is_null());
  EXPECT_EQ(finding_lines(preflight::check_pdfa_document(document, PdfaLevel::Pdfa2b)),
            (Lines{"6.1.1|-|An object stream can't be read, so the objects in it aren't judged"}));
}

// For PDF/A-3, a file specification written directly into an AF array is
// associated by standing there; written anywhere else, no AF can name it.
TEST(PdfaCheck, WrittenFileSpecificationsAreAssociatedOnlyInAnAfArray) {
  const std::string spec =
      "<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Data /EF << /F 8 0 R >> >>";
  const std::string file_stream = stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "text\n");
  EXPECT_EQ(check_lines(claiming_part("3", {{1, catalog_head + "/AF [" + spec + "] >>"}}, {file_stream}),
                        PdfaLevel::Pdfa3b),
            Lines{});
  EXPECT_EQ(check_lines(claiming_part("3", {{1, catalog_head + "/Outlines << /Spec " + spec + " >> >>"}}, {file_stream}),
                        PdfaLevel::Pdfa3b),
            (Lines{"6.8|-|An embedded file isn't associated with the document or a part of it (AF)"}));
}

}  // namespace
