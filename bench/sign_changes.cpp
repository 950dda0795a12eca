// analyse_changes of a 5,000-page signed file after one added comment, beside
// `qpdf --check` of the same file. Prints both times, their ratio, and what
// the reads that confirm an unchanged object inside the signed bytes (the
// signed revision and the current file each parse the object at its offset)
// cost on their own. Then the two hostile inputs whose work the analysis's
// and the listing's budgets cut short: a security store of arrays reversed
// by an update, and a form of 20,001 signature fields.
#include "bench_support.hpp"

#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "pdf/revision_queries.hpp"
#include "sign/changes.hpp"
#include "sign/listing.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

// Each page makes two objects, so 5,000 pages and the four fixed objects give 10,004 objects,
// numbered from 1.
constexpr int pages = 5000;
constexpr int rounds = 5;

// A cross-reference entry has to be exactly 20 bytes, since a reader may find entry n by
// multiplying: ten digits of offset, generation 00000, the letter n, then a space and a newline as
// the two-byte line end. Offset 15 gives 0000000015 00000 n.
std::string entry(std::uint64_t offset) {
  // Even a 20-digit offset, the longest a 64-bit number can have, takes 31 of these bytes with the
  // closing zero.
  char line[32];
  std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
  return line;
}

// Objects: 1 catalog, 2 pages, 3 the signature field, 4 its signature, then
// a page and its content per page.
std::string signed_file(std::uint64_t& xref_at) {
  // Slots for objects 1 to 4, filled after the loop because object 2 needs the finished list of
  // kids. Reserving them first fixes the page numbers at 5 and up.
  std::vector<std::string> bodies = {"", "", "", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Body k is object k + 1, so page i is object 5 + 2i and its content is the next one: page 0
    // is 5 with content 6, page 1 is 7 with content 8.
    const int page = static_cast<int>(bodies.size()) + 1;
    const std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                     " 0 R" + (i == 0 ? " /Annots [3 0 R]" : "") + " >>");
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    kids += std::to_string(page) + " 0 R ";
  }
  bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R] /SigFlags 3 >> >>";
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  bodies[2] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 4 0 R /Rect [0 0 0 0] /P 5 0 R >>";
  // The signed bytes are not found through this byte range here: main opens the whole base file as
  // the signed revision and passes it to the analysis.
  bodies[3] = "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] /Contents <3082> >>";
  std::string out = "%PDF-1.7\n";
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so that it points at the object's number.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  // The caller needs this too, as the /Prev of its update.
  xref_at = out.size();
  // The count includes the free entry 0: 10,004 objects give 10,005 entries, and /Size is the same
  // number, one above the highest in use.
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::uint64_t offset : offsets) out += entry(offset);
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

// Copies the text, so the buffer does not depend on the string's lifetime or later changes.
pdf::SharedBuffer buffer(const std::string& text) {
  return std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
}

// A verdict other than the two named here reads as unchanged, so a new enumerator would need its
// own branch.
std::string verdict_text(sign::ChangeVerdict verdict) {
  return verdict == sign::ChangeVerdict::Permitted      ? "permitted"
         : verdict == sign::ChangeVerdict::NotPermitted ? "not permitted"
                                                        : "unchanged";
}

// 100 store dictionaries, each with a direct array of 10,000 strings, and
// an update that reverses every array.
void hostile_store() {
  constexpr int entries = 100;
  // Both arrays hold the same 10,000 distinct strings, but element k of one is element 9999 - k of
  // the other. As the count is even, no string keeps its place: s0 faces s9999, and s4999 faces
  // s5000.
  std::string strings;
  std::string reversed;
  for (int i = 0; i < 10000; ++i) strings += "(s" + std::to_string(i) + ") ";
  for (int i = 9999; i >= 0; --i) reversed += "(s" + std::to_string(i) + ") ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /DSS 3 0 R >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>", "<< /VRI 4 0 R >>"};
  std::string vri = "<< ";
  // The store dictionaries take object numbers 5 to 104, right after the four objects before them.
  for (int i = 0; i < entries; ++i) vri += "/K" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
  objects.push_back(vri + ">>");
  for (int i = 0; i < entries; ++i) objects.push_back("<< /Type /VRI /TU [" + strings + "] >>");
  const std::string base = bench::pdf_file(objects);
  // Skips the nine letters of startxref and its newline; stoull then stops where the digits end.
  const std::uint64_t previous = std::stoull(base.substr(base.rfind("startxref") + 10));
  std::string file = base;
  std::string table = "xref\n";
  for (int i = 0; i < entries; ++i) {
    // The entry must be built before the object is appended, while file.size() is still the
    // object's offset. Each object gets a subsection of one entry, headed "5 1" for the first.
    table += std::to_string(5 + i) + " 1\n" + entry(file.size());
    file += std::to_string(5 + i) + " 0 obj\n<< /Type /VRI /TU [" + reversed + "] >>\nendobj\n";
  }
  const std::uint64_t update = file.size();
  // The update rewrites existing numbers and adds none, so /Size is still the 104 objects plus
  // one.
  file += table + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Prev " +
          std::to_string(previous) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
  // The clock covers both opens as well as the analysis.
  const auto start = bench::Clock::now();
  auto current = pdf::open_document(buffer(file), pdf::SecurityCredentials::none());
  auto signed_revision = pdf::open_document(buffer(base), pdf::SecurityCredentials::none());
  if (!current || !signed_revision) {
    fmt::print(stderr, "the store file does not open\n");
    return;
  }
  const sign::ChangeAnalysis analysis = sign::analyse_changes(*current, std::move(*signed_revision), false, 2);
  fmt::print("analyse_changes, {} store arrays of 10,000 strings reversed: {:.3f} s ({})\n", entries,
             bench::seconds_since(start), verdict_text(analysis.verdict));
}

// A form of 20,001 signature fields, one more than the listing reads.
void large_form() {
  std::string fields = "[";
  // The fields are direct dictionaries inside the catalog, so the list given to pdf_file has a
  // single object.
  for (int i = 0; i < 20001; ++i) fields += "<< /T (f" + std::to_string(i) + ") /FT /Sig >> ";
  fields += "]";
  const std::string file = bench::pdf_file({"<< /Type /Catalog /AcroForm << /Fields " + fields + " >> >>"});
  auto document = pdf::open_document(buffer(file), pdf::SecurityCredentials::none());
  if (!document) {
    fmt::print(stderr, "the form file does not open\n");
    return;
  }
  // Started after the open, so the time is the listing's alone, unlike the one in hostile_store.
  const auto start = bench::Clock::now();
  const sign::SignatureFieldListing listing = sign::list_signature_fields(*document);
  fmt::print("list_signature_fields, 20,001 fields: {:.3f} s ({} listed, {})\n", bench::seconds_since(start),
             listing.fields.size(), listing.complete ? "complete" : "incomplete");
}

}  // namespace

int main() {
  std::uint64_t xref = 0;
  const std::string base = signed_file(xref);
  // The first unused object number, 4 + 10,000 + 1 = 10,005. The comment takes it, and the
  // update's /Size becomes 10,006.
  const int size = 4 + 2 * pages + 1;
  std::string file = base;
  const std::uint64_t page_at = file.size();
  // Writes the first page again, with its signature widget kept and the note added to /Annots. The
  // other keys have to match what signed_file wrote, or the update would hold a second change.
  file += "5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [3 0 R " +
          std::to_string(size) + " 0 R] >>\nendobj\n";
  const std::uint64_t note_at = file.size();
  file += std::to_string(size) + " 0 obj\n<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note) >>\nendobj\n";
  const std::uint64_t update = file.size();
  // Objects 5 and 10,005 are not neighbours, so each has its own subsection; /Prev leads to the
  // base table for the rest.
  file += "xref\n5 1\n" + entry(page_at) + std::to_string(size) + " 1\n" + entry(note_at) + "trailer\n<< /Size " +
          std::to_string(size + 1) + " /Root 1 0 R /Prev " + std::to_string(xref) + " >>\nstartxref\n" +
          std::to_string(update) + "\n%%EOF\n";

  const pdf::SharedBuffer current_bytes = buffer(file);
  // The current file begins with exactly these bytes, so an offset from the signed revision's
  // table points at the same bytes in both.
  const pdf::SharedBuffer signed_bytes = buffer(base);
  double ours = 0;
  sign::ChangeAnalysis analysis;
  for (int round = 0; round < rounds; ++round) {
    const auto start = bench::Clock::now();
    // Both files are opened anew in each round, because the analysis takes the signed revision by
    // move. The opens count in the time, as qpdf also has to open its file.
    auto current = pdf::open_document(current_bytes, pdf::SecurityCredentials::none());
    auto signed_revision = pdf::open_document(signed_bytes, pdf::SecurityCredentials::none());
    if (!current || !signed_revision) {
      fmt::print(stderr, "the generated file does not open\n");
      return 1;
    }
    analysis = sign::analyse_changes(*current, std::move(*signed_revision), false, 2);
    ours += std::chrono::duration<double>(bench::Clock::now() - start).count();
  }
  ours /= rounds;
  std::string categories;
  for (const auto& text : analysis.categories) categories += (categories.empty() ? "" : ", ") + std::string(text);

  // The reads of unchanged objects on their own.
  double reads = 0;
  {
    auto current = pdf::open_document(current_bytes, pdf::SecurityCredentials::none());
    auto signed_revision = pdf::open_document(signed_bytes, pdf::SecurityCredentials::none());
    const auto start = bench::Clock::now();
    for (const std::uint32_t n : pdf::list_object_numbers(*signed_revision)) {
      const auto entry_found = pdf::find_xref_entry(signed_revision->xref(), n, signed_revision->bytes());
      if (!entry_found) continue;
      // Both reads use the offset from the signed revision's table. For object 5 the current
      // document therefore parses the old page, not the one in the update.
      if (const auto* in_use = std::get_if<pdf::XrefInUse>(&*entry_found)) {
        (void)pdf::read_object_at(*signed_revision, in_use->offset);
        (void)pdf::read_object_at(*current, in_use->offset);
      }
    }
    reads = std::chrono::duration<double>(bench::Clock::now() - start).count();
  }

  // The process number keeps two runs at the same time from writing to one file.
  const fs::path path = fs::temp_directory_path() / fmt::format("bench-sign-changes-{}.pdf", ::getpid());
  {
    // The block closes the stream, so the file is fully written before qpdf opens it.
    std::ofstream out(path, std::ios::binary);
    out << file;
  }
  double qpdf = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = bench::Clock::now();
    // This times the whole program run, start-up included. A non-zero exit is reported, but its
    // time stays in the mean.
    const bench::ProgramRun run = bench::run_program({"qpdf", "--check", path.string()}, 120);
    qpdf += std::chrono::duration<double>(bench::Clock::now() - start).count();
    if (run.exit_status != 0) fmt::print(stderr, "qpdf --check exited with {}\n", run.exit_status);
  }
  qpdf /= rounds;
  fs::remove(path);

  fmt::print("analyse_changes, {} pages, one added comment: {:.3f} s ({}: {})\n", pages, ours,
             analysis.verdict == sign::ChangeVerdict::Permitted      ? "permitted"
             : analysis.verdict == sign::ChangeVerdict::NotPermitted ? "not permitted"
                                                                     : "unchanged",
             categories);
  fmt::print("qpdf --check of the same file: {:.3f} s\n", qpdf);
  fmt::print("ratio: {:.2f}\n", qpdf > 0 ? ours / qpdf : 0.0);
  fmt::print("reads that confirm unchanged objects inside the signed bytes: {:.3f} s\n", reads);
  hostile_store();
  large_form();
  return 0;
}
