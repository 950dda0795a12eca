/*
 * Gives a fuzz target known forms to edit and the means to judge the outcome. The order matters:
 * open the documents, take object_numbers, make the edits, then pass that snapshot to
 * check_new_streams. When an edit is refused, its text goes to is_form_refusal, which only answers
 * true or false and leaves the reaction to the caller. The fixture opener and the stream check
 * trap by themselves. No state is kept between calls.
 */
#pragma once

// A form with a field of every kind and AF format, for the authoring
// fuzz targets; the check that every stream added since a snapshot of the
// object numbers parses as content; and the refusal texts form authoring
// may give.
#include "small_pdf.hpp"

#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "tovrin-syntax/content_parser.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace authoring_fuzz {

// The bodies refer to each other by position: the first is object 1, the catalogue, and the last
// is object 21. A body put in the middle shifts every later number, so new ones belong at the end,
// with a new widget also listed in /Annots and a new field in /Fields.
inline std::string fixture_pdf() {
  // Object 17 is a field with two widgets, 18 and 19, so it stands in /Fields while only its kids
  // stand in /Annots. Object 21, an empty form, is shared by both radio states, the push button's
  // icon and widget 18's appearance; a change made to it in place shows in all of them.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R "
      "12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 18 0 R 19 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] "
      "/DR << /Font << /Helv 20 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (text) /MaxLen 8 /Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (number) /Rect [0 30 100 50] /P 3 0 R /AA << /F << /S /JavaScript "
      "/JS (AFNumber_Format\\(2, 1, 2, 0, \"$\", true\\);) >> /V << /S /JavaScript /JS (AFRange_Validate\\(true, -5, "
      "true, 1e6\\);) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (percent) /Rect [0 60 100 80] /P 3 0 R /AA << /F << /S "
      "/JavaScript /JS (AFPercent_Format\\(1, 0\\);) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (date) /Rect [0 90 100 110] /P 3 0 R /AA << /F << /S /JavaScript "
      "/JS (AFDate_FormatEx\\(\"dddd, mmmm d, yyyy h:MM tt\"\\);) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (special) /Rect [0 120 100 140] /P 3 0 R /AA << /F << /S "
      "/JavaScript /JS (AFSpecial_Format\\(1\\);) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (mask) /Ff 4096 /Rect [0 150 100 170] /P 3 0 R /AA << /K << /S "
      "/JavaScript /JS (AFSpecial_KeystrokeEx\\(\"AA-99\"\\);) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (check) /Rect [0 180 20 200] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (radio) /V /A /AS /A /Rect [0 210 20 230] /P 3 0 R "
      "/AP << /N << /A 21 0 R /Off 21 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (list) /Opt [(a) [(b) (Bee)] (c)] /TI 1 "
      "/Rect [0 240 100 280] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 393216 /T (combo) /Opt [(x) (y)] /Rect [0 290 100 310] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (push) /MK << /CA (Go) /I 21 0 R >> "
      "/Rect [0 320 60 340] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 350 100 380] /P 3 0 R /MK << /R 90 >> >>",
      "<< /FT /Tx /T (password) /Ff 8192 /V (typed) /Kids [18 0 R 19 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 17 0 R /Rect [200 0 300 20] /P 3 0 R /AP << /N 21 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 17 0 R /Rect [200 30 300 50] /P 3 0 R /MK << /R 180 >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
  };
  return fuzz_pdf::make_pdf(bodies);
}

inline varnosta::pdf::CosDocument open_fixture() {
  const std::string text = fixture_pdf();
  auto bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(text.begin(), text.end());
  auto document = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none());
  // The input is fixed, so a failure here comes from the fixture or the opener and not from fuzzed
  // bytes; hence a trap and not a quiet return.
  if (!document) __builtin_trap();
  return std::move(*document);
}

// Every stream stored under a number that `before` lacks, or that the
// document has changed, decodes and parses as content.
inline void check_new_streams(const varnosta::pdf::CosDocument& document, const std::set<std::uint32_t>& before) {
  using namespace varnosta;
  // Numbers in `before` are passed over whatever their objects hold now, so the snapshot has to be
  // taken ahead of the edits whose streams are to be checked.
  for (std::uint32_t number : pdf::list_object_numbers(document)) {
    if (before.contains(number)) continue;
    const pdf::SharedObject object = pdf::get_object(document, number, 0);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) continue;
    const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
    // Only form XObjects hold content operators; an image or font stream would fail the parse
    // below for no good reason.
    if (!subtype || *subtype != "Form") continue;
    // A new budget for each stream keeps one large appearance from using up the allowance of those
    // after it.
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    auto content = pdf::decode_stream_budgeted(budget, document, *stream);
    if (!content) __builtin_trap();
    tovrin::syntax::SyntaxContentParser parser(tovrin::syntax::ByteView(content->data(), content->size()));
    for (;;) {
      const tovrin::syntax::SyntaxOperation op = parser.parse_content_ops();
      if (op.kind == tovrin::syntax::SyntaxOpKind::End) break;
      // Decoding alone does not prove an appearance well formed, so one operation the parser can't
      // recognise is enough to trap. End is the only normal way out of the loop.
      if (op.kind == tovrin::syntax::SyntaxOpKind::Unrecognized) __builtin_trap();
    }
  }
}

// Returned as a set because check_new_streams looks up every number of the edited document in it.
inline std::set<std::uint32_t> object_numbers(const varnosta::pdf::CosDocument& document) {
  const std::vector<std::uint32_t> listed = varnosta::pdf::list_object_numbers(document);
  return {listed.begin(), listed.end()};
}

// `text` matches `pattern`, where each * stands for any run of bytes.
inline bool matches(std::string_view pattern, std::string_view text) {
  // Greedy matching that goes back only to the latest star. For "a*bc" on "abbc", the star first
  // takes nothing and "b" matches, then "c" fails against the second "b"; the star takes one byte
  // more and "bc" matches to the end.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Earlier stars need no second try: the latest one can take whatever they would have taken.
      // `resume` grows each time, so the loop ends.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match an empty run; any other pattern byte left over means the text
  // stopped short.
  return p == pattern.size();
}

// A refusal of setting a value or applying script changes says one of the
// texts the form code gives, names and numbers filled in.
inline bool is_form_refusal(std::string_view text) {
  // A pattern has to cover the whole text, so a refusal with words added before or after is not
  // recognised unless a star takes them. A new or reworded refusal in the form code needs its
  // pattern here. Order does not affect the answer, and patterns may overlap: "* can't take *"
  // also accepts what "* can't take this text: *" accepts.
  static constexpr std::string_view texts[] = {
      "the document has no form fields",
      "* is read-only",
      "there is no field named *",
      "* is not available in this build",
      "The value entered does not match the format of the field [ * ]",
      "The value entered is not valid for the field [ * ]",
      "Invalid date/time: please ensure that the date/time exists. Field [ * ] should match format *",
      "Invalid value: must be greater than or equal to * and less than or equal to *.",
      "Invalid value: must be greater than or equal to *.",
      "Invalid value: must be less than or equal to *.",
      "* can't take this text: *",
      "* takes at most * characters",
      "* takes a single value",
      "* can't take *",
      "* has no option * (it has *)",
      "* has no option * (options: *)",
      "* is a check box: use true or false",
      "* is a radio group: choose one of its options",
      "* must keep one option selected",
      "* has no button * with an on state",
      "* is a button; it has no value",
      "* is a signature field; sign it with Fill & Sign or a digital ID",
      "* is a * field and can't take *",
      "JavaScript field colours must be T, G, RGB or CMYK arrays with finite components between 0 and 1",
      "* is not a combo box or list box: it has no items to set",
      "a script may give a field at most 10000 items",
      "unknown action trigger *",
      "unsupported borderStyle",
      "invalid script rectangle",
      "field has no widget rectangle",
      "icons require a push button",
      "invalid button icon handle",
      "button icon is not a form in this document",
      "* is not a push button",
      "unknown field event * (keystroke, format, validate, calculate, mouse_up)",
      // The property patch.
      "font size must be a finite, non-negative number",
      "give an appearance patch or a complete look, not both",
      "appearance colours must be finite RGB values between 0 and 1",
      "border width must be between 0 and 12 points",
      "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\",
      "only check boxes and radio buttons have an export value",
      "export value must be non-empty, at most 4096 bytes, and not Off",
      "button widget index is out of range",
      "button has no on appearance state",
      "button export options do not match its widgets",
      "widgets with the same appearance state have conflicting export values",
      "export value conflicts with another button choice",
      "give export_value or options, not both",
      "only push buttons have a caption",
      "* has no widget *",
      "* has no widgets",
      "give a field caption or a widget caption, not both",
      "rotation must be 0, 90, 180 or 270 degrees",
      "* is locked: unlock it first",
      "the document has no page *",
      "field names can't be empty",
      "field names can't be empty, or have an empty part between periods",
      "field names can have at most 32 parts",
      "a field named * already exists",
      "* can't be used beside the field *",
      "* holds a value for the fields under it, so * can't be put there",
      "* lists its export values in /Opt, so its buttons can't move between groups",
      "* has no button",
      "a comb of characters needs a character limit",
      "alignment is 0 (left), 1 (centre) or 2 (right)",
      "a list needs at least one option",
      "only check boxes and radio buttons have a check style",
      "the widget is not a dictionary",
      "the field is too small",
      "only text fields and drop-down lists have format, validate and calculate scripts",
      "object * is not a dictionary",
      "object * is missing",
  };
  for (const std::string_view pattern : texts) {
    // A star also matches nothing, so a refusal that names a field with an empty name is still
    // recognised.
    if (matches(pattern, text)) return true;
  }
  return false;
}

// The named corpus forms the default tests fill, those that can be read
// (none without the corpus), after the fixture.
inline std::vector<varnosta::pdf::CosDocument> fixture_and_corpus_forms(const char* corpus) {
  // The result has one to five documents and is never empty. Positions after the first depend on
  // which files were found and opened, so an index does not identify a corpus file. `corpus` must
  // not be null, since a string is built from it.
  std::vector<varnosta::pdf::CosDocument> documents;
  documents.push_back(open_fixture());
  for (const char* path : {"qpdf/qpdf/qtest/qpdf/field-types.pdf", "qpdf/qpdf/qtest/qpdf/sample-form.pdf",
                           "qpdf/qpdf/qtest/qpdf/need-appearances.pdf", "pypdf/012-libreoffice-form/libreoffice-form.pdf"}) {
    // Binary mode keeps the bytes as stored; translated line endings would shift the offsets a
    // PDF's cross-reference table relies on.
    std::ifstream in(std::string(corpus) + "/" + path, std::ios::binary);
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(text.begin(), text.end());
    auto document = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none());
    // A corpus file that does not open is left out without a trap, unlike the fixture.
    if (document) documents.push_back(std::move(*document));
  }
  return documents;
}

}  // namespace authoring_fuzz
