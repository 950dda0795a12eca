#pragma once

// Small files for the PDF/A checks: a clean PDF/A-2b document whose objects
// a test changes one at a time, and the findings in a form tests compare.

#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/srgb_profile.hpp"

#include <gtest/gtest.h>
#include <pdf_testing/small_pdf.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace preflight_test {

namespace pdf = varnosta::pdf;
namespace preflight = varnosta::preflight;
using preflight::PdfaLevel;

// The header line and a binary comment of four bytes above 127.
inline const std::string good_header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
inline const std::string file_id = "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";

// A stream object's body.
inline std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A file of the bodies, numbered from 1, with a classic cross-reference
// table; Root is object 1, `trailer` adds entries.
inline std::string pdf_file(const std::vector<std::string>& bodies, const std::string& trailer = file_id,
                            const std::string& header = good_header) {
  return varnosta::pdf_testing::make_pdf(bodies, trailer, header);
}

// The packet the conversion writes, for a level and a title.
inline std::string pdfa_packet(const std::string& part = "2", const std::string& body = "") {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\"\n"
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
         "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
         "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
         "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
         "<pdfaid:part>" + part + "</pdfaid:part>\n"
         "<pdfaid:conformance>B</pdfaid:conformance>\n" + body +
         "  </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The objects of a clean PDF/A-2b file of one page: 1 catalog, 2 pages,
// 3 page, 4 content, 5 metadata, 6 sRGB profile, 7 Info. Tests change one
// body and write the file with `pdf_file(bodies, clean_trailer)`.
inline std::vector<std::string> clean_bodies() {
  const std::vector<std::uint8_t> profile = preflight::build_srgb_profile();
  return {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
      "/OutputConditionIdentifier (sRGB) /DestOutputProfile 6 0 R >>] >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
      stream("", "0 0 1 rg 10 10 50 50 re f"),
      stream("/Type /Metadata /Subtype /XML",
             pdfa_packet("2", "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Clean</rdf:li></rdf:Alt>"
                              "</dc:title>\n")),
      stream("/N 3", std::string(profile.begin(), profile.end())),
      "<< /Title (Clean) /Producer (Tests) >>",
  };
}

inline const std::string clean_trailer = file_id + " /Info 7 0 R";

inline pdf::CosDocument open_file(const std::string& file) { return varnosta::pdf_testing::open_text(file); }

inline std::vector<preflight::PdfaFinding> check_file(const std::string& file,
                                                      PdfaLevel level = PdfaLevel::Pdfa2b) {
  return preflight::check_pdfa_document(open_file(file), level);
}

// "clause|page|message" lines, the page from 1 or "-".
inline std::vector<std::string> finding_lines(const std::vector<preflight::PdfaFinding>& findings) {
  std::vector<std::string> out;
  for (const preflight::PdfaFinding& f : findings) {
    out.push_back(std::string(f.clause) + "|" + (f.page ? std::to_string(*f.page + 1) : "-") + "|" + f.message);
  }
  return out;
}

inline std::vector<std::string> check_lines(const std::string& file, PdfaLevel level = PdfaLevel::Pdfa2b) {
  return finding_lines(check_file(file, level));
}

// The clean file with body `index` (from 1) replaced.
inline std::string clean_with(std::size_t index, const std::string& body) {
  std::vector<std::string> bodies = clean_bodies();
  bodies[index - 1] = body;
  return pdf_file(bodies, clean_trailer);
}

// The clean file with objects appended (numbered from 8).
inline std::string clean_plus(const std::vector<std::pair<std::size_t, std::string>>& changes,
                              const std::vector<std::string>& extra = {}) {
  std::vector<std::string> bodies = clean_bodies();
  for (const auto& [index, body] : changes) bodies[index - 1] = body;
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_file(bodies, clean_trailer);
}

// The bytes of a whole-file save.
inline std::string saved_text(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text());
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace preflight_test
