// Comment import: placing comments on pages (replacement by NM, locked
// namesakes, redaction marks, pop-ups, reply targets), FDF comment copying,
// XFDF comment attributes and appearance payloads, and pasting.
#include "forms/exchange/comments.hpp"
#include "forms/exchange/import.hpp"
#include "forms/exchange/xfdf.hpp"

#include "base/base64.hpp"
#include "pdf/full_save.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "xml/xml_document_reader.hpp"
#include "xml/xml_read_options.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using pdf::CosObject;
using pdf::CosObjectId;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

// The object as compact PDF syntax that tells reals from integers (5.0
// and 5): strings holding UTF-16 in hexadecimal, others with CR as \r.
std::string text_of(const CosObject& object) {
  switch (object.kind()) {
    case pdf::CosKind::Null:
      return "null";
    case pdf::CosKind::Boolean:
      return *object.as_boolean() ? "true" : "false";
    case pdf::CosKind::Integer:
      return std::to_string(*object.as_integer());
    case pdf::CosKind::Real: {
      // fmt's "{}" prints the shortest digits that read back to the same value, which for 5.0 may
      // be a bare "5". The check below then adds ".0", so a real stays distinct from the integer
      // 5; text with a point or an exponent is left as it came.
      std::string text = fmt::format("{}", *object.as_real());
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    case pdf::CosKind::String: {
      const std::string& bytes = object.as_string()->bytes;
      // FE FF is the byte order mark that opens a UTF-16BE text string in PDF. A title of é thus
      // shows as <FEFF00E9>, while a string without the mark is printed byte by byte.
      if (bytes.starts_with("\xFE\xFF")) {
        std::string hex = "<";
        // Taking the bytes as unsigned char keeps FE and FF positive; as plain char they could
        // turn negative and format as something other than two hex digits.
        for (unsigned char c : bytes) hex += fmt::format("{:02X}", c);
        return hex + ">";
      }
      std::string out = "(";
      for (char c : bytes) out += c == '\r' ? std::string("\\r") : std::string(1, c);
      return out + ")";
    }
    case pdf::CosKind::Name:
      return "/" + object.as_name()->bytes;
    case pdf::CosKind::Array: {
      std::string out = "[";
      // The size test puts a space before each item but the first: out is just "[" until one has
      // been added. An empty array therefore gives "[]".
      for (const CosObject& item : *object.as_array()) out += (out.size() > 1 ? " " : "") + text_of(item);
      return out + "]";
    }
    // A stream is shown by its dictionary alone, so two streams that differ just in their data
    // give the same text. Tests that care about the data have to compare its bytes themselves.
    case pdf::CosKind::Dictionary:
    case pdf::CosKind::Stream: {
      const pdf::CosDictionary& dict = *object.dictionary_or_stream_dict();
      std::string out = "<<";
      for (const pdf::DictEntry& e : dict.entries()) {
        const std::string value = text_of(e.value);
        // No space is written before a value that opens with its own delimiter, so the text reads
        // /Rect[1 2] and /S/C but /F 4 and /N 9 0 R. front() is valid because each branch of
        // text_of returns at least one character.
        out += "/" + e.key + (std::string_view("/[<(").find(value.front()) != std::string_view::npos ? "" : " ") + value;
      }
      return out + ">>";
    }
    case pdf::CosKind::Reference:
      return std::to_string(object.as_reference()->number) + " " + std::to_string(object.as_reference()->generation) +
             " R";
  }
  // Reached just for a kind that has no case above; a new CosKind would show up as "?" in the
  // compared text.
  return "?";
}

// Serialises the whole document so that a test can compare it before and after a refused import. A
// failed save is recorded as a test failure and gives an empty string, so the caller can go on.
std::string saved(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string dict_text(const pdf::CosDictionary& dict) { return text_of(CosObject::dictionary(dict)); }

// Reads one dictionary from PDF syntax. The lexer works on the bytes of text through a span, so
// text has to outlive the parsing; the result is a copy. Text that isn't a dictionary fails the
// test with that text in the message and yields an empty dictionary, so no null pointer is
// dereferenced.
pdf::CosDictionary parse_dict(const std::string& text) {
  pdf::CosLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto parsed = pdf::parse_object(lexer);
  EXPECT_TRUE(parsed && parsed->as_dictionary()) << text;
  return parsed && parsed->as_dictionary() ? *parsed->as_dictionary() : pdf::CosDictionary();
}

// Returns a copy, which stays as it was when the document changes later; call it again after a
// change to see the new state. A stream gives its dictionary, and any other kind of object gives
// an empty one.
pdf::CosDictionary object_dict(const pdf::CosDocument& document, CosObjectId id) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  return dict != nullptr ? *dict : pdf::CosDictionary();
}

std::string entry_text(const pdf::CosDictionary& dict, std::string_view key) {
  const CosObject* value = dict.get(key);
  return value != nullptr ? text_of(*value) : "<none>";
}

// Two pages; page 1 (object 3) lists a text note named a with its pop-up,
// a locked note named locked, a direct note named direct and a note whose
// NM is the name n.
pdf::CosDocument two_pages() {
  // The bodies are numbered from 1 in list order, so the two pages are objects 3 and 4 and the
  // last note is 8. Adding or moving a body shifts the numbers the tests expect. /F 128 is the
  // eighth flag bit, Locked in the PDF standard.
  return open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R "
      "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (direct) >> 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /NM (a) /Popup 6 0 R >>",
      "<< /Type /Annot /Subtype /Popup /Rect [30 30 90 90] /Parent 5 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /NM (locked) /F 128 >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /NM /n >>",
  }));
}

// Shows the list unresolved, with references as "5 0 R" and direct comments written out, so both
// the order of the list and the form of its entries can be compared.
std::string annots_of(const pdf::CosDocument& document, CosObjectId page) {
  return entry_text(object_dict(document, page), "Annots");
}

// These ids fit two_pages and one_page alike, as both put their page objects third and fourth.
constexpr CosObjectId page1{3, 0};
constexpr CosObjectId page2{4, 0};

TEST(CommentPlacement, ReplacesByNameAndKeepsWhatIsProtected) {
  pdf::CosDocument document = two_pages();
  // The placer puts a comment's object into the document as it is added, which is why its NM can
  // be read below before finish. The page's Annots list waits for finish.
  forms::CommentPlacer placer(document);
  ASSERT_EQ(placer.pages().size(), 2u);
  const auto note = [](const std::string& nm) {
    // nm is pasted in as PDF syntax, so the caller decides between a string, "(a)", and a name,
    // "/n".
    return parse_dict("<< /Type /Annot /Subtype /Text /Rect [1 1 21 21] /NM " + nm + " /P 3 0 R >>");
  };
  // An unlocked namesake: stored under its number, its pop-up leaves the
  // page, the comment goes to the end.
  auto replaced = placer.add_imported_annotation(page1, note("(a)"));
  ASSERT_TRUE(replaced);
  // Keeping number 5 means that references to the old note, wherever they stand, now lead to the
  // comment that replaced it.
  EXPECT_EQ(*replaced, (CosObjectId{5, 0}));
  // A locked namesake stays; the new comment loses its NM.
  auto beside_locked = placer.add_imported_annotation(page1, note("(locked)"));
  ASSERT_TRUE(beside_locked);
  // 8 is the highest number in the fixture, so anything above it is a new object and not a reused
  // one.
  EXPECT_GT(beside_locked->number, 8u);
  EXPECT_EQ(entry_text(object_dict(document, *beside_locked), "NM"), "<none>");
  // An NM given as a name replaces nothing, nor does a direct namesake.
  auto by_name = placer.add_imported_annotation(page1, note("/n"));
  auto direct = placer.add_imported_annotation(page1, note("(direct)"));
  ASSERT_TRUE(by_name && direct);
  EXPECT_NE(by_name->number, 8u);
  // Reply targets: the first in page order, by string or name; a comment
  // listed directly is not one.
  EXPECT_EQ(placer.find_annotation_by_nm("a"), (CosObjectId{5, 0}));
  // Two comments now carry n: the page's own object 8, with a name, and the one added above, with
  // a string. The page's own stands earlier in the list and wins.
  EXPECT_EQ(placer.find_annotation_by_nm("n"), (CosObjectId{8, 0}));
  // The old direct note has no object number that a reply could refer to, so the search goes on to
  // the new comment at the end.
  EXPECT_EQ(placer.find_annotation_by_nm("direct"), direct);
  EXPECT_EQ(placer.find_annotation_by_nm("nothing"), std::nullopt);
  // Called after the three additions on purpose: the pop-up then lands at the end of the list
  // rather than next to its comment.
  ASSERT_TRUE(placer.attach_popup(page1, *by_name, std::vector<double>{1, 2, 3, 4}, true));
  // Nothing is written before the end.
  EXPECT_EQ(annots_of(document, page1), "[5 0 R 6 0 R 7 0 R <</Type/Annot/Subtype/Text/Rect[0 0 9 9]/NM(direct)>> 8 0 R]");
  ASSERT_TRUE(placer.finish());
  // popup holds text such as "12 0 R". It serves twice, as the last entry expected in the list
  // and, since stoul stops at the first space, as the source of the object number 12.
  const std::string popup = entry_text(object_dict(document, *by_name), "Popup");
  // Object 5 has moved from the front to the end and its pop-up 6 has gone. The entries that were
  // kept hold their old order, and the new ones follow in the order of the calls.
  EXPECT_EQ(annots_of(document, page1),
            "[7 0 R <</Type/Annot/Subtype/Text/Rect[0 0 9 9]/NM(direct)>> 8 0 R 5 0 R " +
                std::to_string(beside_locked->number) + " 0 R " + std::to_string(by_name->number) + " 0 R " +
                std::to_string(direct->number) + " 0 R " + popup + "]");
  EXPECT_EQ(dict_text(object_dict(document, {static_cast<std::uint32_t>(std::stoul(popup)), 0})),
            "<</Type/Annot/Subtype/Popup/Rect[1.0 2.0 3.0 4.0]/Parent " + std::to_string(by_name->number) +
                " 0 R/Open true>>");
  // Page 2 was not touched.
  EXPECT_EQ(annots_of(document, page2), "<none>");
}

TEST(CommentPlacement, RedactionMarksAndAppearances) {
  // comment holds the entries that follow /Type /Annot, key is the entry looked up afterwards, and
  // expected is its text. "drawn" is a marker and not text to compare.
  struct Case {
    const char* comment;
    const char* key;
    const char* expected;
  };
  // F 34 is 32 + 2, NoView and Hidden, and both bits go; F 4, Print, stays. A Rect of [100 50 10
  // 20] spans x 10 to 100 and y 20 to 50, which gives the corners in the order top left, top
  // right, bottom left, bottom right. Points spanning x 0 to 40 and y 20 to 60 widen [10 10 50 50]
  // to [0 10 50 60]. Reals in the result show a rewritten Rect, while integers show one left as it
  // came.
  const Case cases[] = {
      {"/Subtype /Redact /F 34 /Rect [10 10 50 50]", "F", "0"},
      {"/Subtype /Redact /F 4 /Rect [10 10 50 50]", "F", "4"},
      {"/Subtype /Redact /Rect [10 10 50 50] /CA 0.5 /ca 0.5 /BE << /S /C >>", "CA", "<none>"},
      // QuadPoints that are no quadrilaterals come from the Rect
      {"/Subtype /Redact /Rect [100 50 10 20] /QuadPoints [1 2 3 4 5 6 7]", "QuadPoints",
       "[10.0 50.0 100.0 50.0 10.0 20.0 100.0 20.0]"},
      {"/Subtype /Redact /Rect [100 50 10 20] /QuadPoints [1 2 3 4 5 6 7]", "Rect", "[10.0 20.0 100.0 50.0]"},
      {"/Subtype /Redact /Rect [100 50 10 20] /QuadPoints [(x) 2 3 4 5 6 7 8]", "QuadPoints",
       "[10.0 50.0 100.0 50.0 10.0 20.0 100.0 20.0]"},
      {"/Subtype /Redact /Rect [100 50 10 20] /QuadPoints [0 0 1 1 2 2 3 3]", "QuadPoints",
       "[10.0 50.0 100.0 50.0 10.0 20.0 100.0 20.0]"},
      // good QuadPoints reaching outside the Rect enlarge it
      {"/Subtype /Redact /Rect [10 10 50 50] /QuadPoints [0 60 40 60 0 20 40 20]", "Rect", "[0.0 10.0 50.0 60.0]"},
      {"/Subtype /Redact /Rect [10 10 50 50] /QuadPoints [10 50 50 50 10 10 50 10]", "Rect", "[10 10 50 50]"},
      {"/Subtype /Redact /QuadPoints [1 2 3]", "QuadPoints", "<none>"},
      // a Redact always gets a drawn appearance, even over one it brought
      {"/Subtype /Redact /Rect [10 10 50 50] /AP << /N 9 0 R >>", "AP", "drawn"},
      // other comments keep a usable appearance and get one otherwise
      {"/Subtype /Square /Rect [10 10 50 50] /AP << /N 9 0 R >>", "AP", "<</N 9 0 R>>"},
      {"/Subtype /Square /Rect [10 10 50 50] /AP << /N << >> >>", "AP", "drawn"},
      {"/Subtype /Square /Rect [10 10 50 50]", "AP", "drawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The five empty dictionaries fill the numbers 4 to 8, so that the form XObject becomes object
    // 9, the one the cases name as 9 0 R.
    pdf::CosDocument document = open_text(make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>", "<< >>", "<< >>", "<< >>", "<< >>", "<< >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length 0 >>\nstream\n\nendstream"}));
    forms::CommentPlacer placer(document);
    // Every row needs its own document and placer: objects added for one comment would otherwise
    // shift the numbers and lists seen by the next.
    auto id = placer.add_imported_annotation(page1, parse_dict(std::string("<< /Type /Annot ") + c.comment + " >>"));
    ASSERT_TRUE(id) << forms::fmt_exchange_error(id.error());
    const std::string got = entry_text(object_dict(document, *id), c.key);
    if (std::string_view(c.expected) == "drawn") {
      // The number of a drawn appearance isn't fixed here. It is enough that AP has a normal
      // appearance and that it isn't the 9 0 R the comment brought.
      EXPECT_TRUE(got.starts_with("<</N ") && got != "<</N 9 0 R>>") << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// --- FDF comments ------------------------------------------------------------

std::vector<std::uint8_t> fdf_of(const std::vector<std::string>& bodies) {
  // FDF shares PDF's object syntax, so the same writer serves, with the FDF header in place of the
  // usual one. Here too the bodies are objects 1, 2, 3 and so on.
  const std::string text = make_pdf(bodies, "", "%FDF-1.2\n");
  return {text.begin(), text.end()};
}

// Two pages, objects 3 and 4, neither with an Annots list, so whatever a test finds there later
// came from the import. The highest number is 4, and the first object stored afterwards is
// expected to be 5.
pdf::CosDocument one_page() {
  return open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}));
}

// The comments of each page, one line per comment: the listed dictionary
// with its references shown as the key they lead to.
std::vector<pdf::CosDictionary> comments_on(const pdf::CosDocument& document, CosObjectId page) {
  // The result holds copies of the dictionaries, in list order and with their references left as
  // they are. Pop-ups are counted along with the comments. Entries written directly into the list
  // are skipped, so page 1 of two_pages gives four although it lists five.
  std::vector<pdf::CosDictionary> out;
  const pdf::CosDictionary dict = object_dict(document, page);
  const CosObject* annots = dict.get("Annots");
  if (annots == nullptr || annots->as_array() == nullptr) return out;
  for (const CosObject& entry : *annots->as_array()) {
    if (const CosObjectId* ref = entry.as_reference()) out.push_back(object_dict(document, *ref));
  }
  return out;
}

TEST(FdfComments, CopiedPlacedAndLinked) {
  pdf::CosDocument document = one_page();
  // Object 1 is the FDF root, 2 a stream, 3 an array, 4 a page of the FDF itself, and 5 to 8 are
  // comments. Their references use the numbers of the FDF, which mean other objects in the
  // document: 3 0 R is an array here and the first page there. Copying a number across unchanged
  // would link the wrong things.
  const auto bytes = fdf_of({
      "<< /FDF << /Annots [5 0 R 6 0 R << /Subtype /Text /Page 2 /Rect [0 0 1 1] >> "
      "<< /Subtype /Link /Page 0 /Rect [0 0 1 1] >> 7 0 R 8 0 R] >> >>",
      "<< /Length 3 /Filter /FlateDecode >>\nstream\nabc\nendstream",
      "[1 2 3]",
      "<< /Type /Page >>",
      // 5: a reply to 7, listed later; its AP stream is shared with 7
      "<< /Type /Annot /Subtype /Text /Page 0 /Rect [0 0 20 20] /NM (first) /IRT 7 0 R /AP << /N 2 0 R >> "
      "/C 3 0 R /Pg 4 0 R /Self 5 0 R /P 4 0 R /Popup << /Rect [10 10 60 60] /Open true >> "
      "/A << /S /JavaScript /JS (app.alert(1)) >> >>",
      // 6: on the second page (1.0), replies to itself
      "<< /Type /Annot /Subtype /Square /Page 1.0 /Rect [0 0 20 20] /IRT 6 0 R /AA << /E << /S /Launch >> >> >>",
      "<< /Type /Annot /Subtype /Text /Page 0 /Rect [0 0 20 20] /NM (second) /AP << /N 2 0 R >> "
      "/Popup << /Rect [1 2 3] >> >>",
      // 8: a redaction mark loses the appearance it brought
      "<< /Type /Annot /Subtype /Redact /Page 0 /Rect [5 5 50 50] /AP << /N 2 0 R >> /IRT << /NM (second) >> >>",
  });
  auto summary = forms::exchange_fdf(document, bytes);
  ASSERT_TRUE(summary) << forms::fmt_exchange_error(summary.error());
  // Four of the six entries are taken. The direct text note asks for page 2, counted from 0, in a
  // document of two pages, and the link is not a kind that is imported. The pop-up made for the
  // first comment isn't counted.
  EXPECT_EQ(summary->comments_added, 4u);
  // A warning names the comment by its NM, or by its Subtype when it has none, as with the Square.
  EXPECT_EQ(summary->warnings,
            (std::vector<std::string>{"first: its actions were not imported", "Square: its actions were not imported"}));
  const auto first_page = comments_on(document, page1);
  const auto second_page = comments_on(document, page2);
  ASSERT_EQ(first_page.size(), 4u);  // first, its pop-up, second, the mark
  ASSERT_EQ(second_page.size(), 1u);
  const pdf::CosDictionary& first = first_page[0];
  EXPECT_EQ(entry_text(first, "Subtype"), "/Text");
  // C was a reference in the FDF; the copy holds the array itself. A stream can't be written
  // inline, so that one becomes an object of the document, as checked for AP below.
  EXPECT_EQ(entry_text(first, "C"), "[1 2 3]");
  // Pg leads to a page of the FDF and Self back to the comment. Neither is copied: the keys stay,
  // with null as their value.
  EXPECT_EQ(entry_text(first, "Pg"), "null");
  EXPECT_EQ(entry_text(first, "Self"), "null");
  // P said 4 0 R in the FDF. It is set to the page the comment was placed on, which Page 0 picked.
  EXPECT_EQ(entry_text(first, "P"), "3 0 R");
  EXPECT_EQ(entry_text(first, "Page"), "<none>");
  EXPECT_EQ(entry_text(first, "A"), "<none>");
  EXPECT_EQ(entry_text(first_page[1], "Subtype"), "/Popup");
  EXPECT_EQ(entry_text(first_page[1], "Open"), "true");
  EXPECT_EQ(entry_text(first_page[1], "Rect"), "[10.0 10.0 60.0 60.0]");
  const pdf::CosDictionary& second = first_page[2];
  // Its pop-up had a Rect of three numbers, so no pop-up was made, and no Popup entry is left
  // either.
  EXPECT_EQ(entry_text(second, "Popup"), "<none>");
  // The reply listed before its target is linked; both share one copy of
  // the stream, which keeps its encoded bytes and loses its Length.
  EXPECT_EQ(entry_text(first, "AP"), entry_text(second, "AP"));
  // n points into the copy held by first_page, which is const and lives to the end of the test, so
  // the pointer stays good.
  const CosObject* n = first.get("AP")->as_dictionary()->get("N");
  const pdf::SharedObject stream = pdf::get_object(document, n->as_reference()->number, 0);
  ASSERT_NE(stream->as_stream(), nullptr);
  // "abc" is not valid Flate data. That it arrives whole, with its Filter, shows that the stream
  // was passed on without being decoded.
  EXPECT_EQ(dict_text(stream->as_stream()->dict), "<</Filter/FlateDecode>>");
  EXPECT_EQ(std::string(stream->as_stream()->data.bytes().begin(), stream->as_stream()->data.bytes().end()), "abc");
  const std::string second_ref = entry_text(first, "IRT");
  EXPECT_EQ(entry_text(object_dict(document, {static_cast<std::uint32_t>(std::stoul(second_ref)), 0}), "NM"), "(second)");
  // The mark replies to second by its NM, and was drawn anew.
  EXPECT_EQ(entry_text(first_page[3], "IRT"), second_ref);
  EXPECT_NE(entry_text(first_page[3], "AP"), entry_text(first, "AP"));
  // A reply to itself is dropped rather than linked, since a viewer that follows IRT would go
  // round in a circle.
  EXPECT_EQ(entry_text(second_page[0], "IRT"), "<none>");
  EXPECT_EQ(entry_text(second_page[0], "AA"), "<none>");
}

// Comments for pages that can't be numbered are refused by the reason, not
// passed over as comments for no page.
TEST(FdfComments, PagesThatCantBeNumberedAreTold) {
  // The second page is a dictionary inside Kids and has no object number. The comment asks for
  // page 0, a sound page, and the import is refused all the same, because the page list as a whole
  // can't be built.
  pdf::CosDocument document = open_text(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R << /Type /Page >>] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  }));
  const auto bytes = fdf_of({"<< /FDF << /Annots [2 0 R] >> >>",
                             "<< /Type /Annot /Subtype /Text /Page 0 /Rect [0 0 20 20] >>"});
  auto summary = forms::exchange_fdf(document, bytes);
  ASSERT_FALSE(summary);
  EXPECT_EQ(forms::fmt_exchange_error(summary.error()),
            "the page tree is damaged: it holds a page written inside a Kids array, not as an "
            "object of its own");
}

TEST(FdfComments, Limits) {
  // The comment is level 0; /X, a reference, level 1; each object it leads
  // to one more, each array element one more: 127 arrays of one reference
  // put the last object at 256.
  const auto nested = [](const std::string& last) {
    std::vector<std::string> bodies = {
        "<< /FDF << /Annots [<< /Subtype /Square /Page 0 /Rect [0 0 9 9] /X 2 0 R >>] >> >>"};
    // A body pushed when n are present becomes object n + 1 and refers to n + 2, the next one. The
    // first array is object 2 and reads [3 0 R]; the last is 128 and leads to 129, which is the
    // body pushed after the loop. Object k lies at level 2 * (k - 1), so 129 is at 256.
    for (int i = 0; i < 127; ++i) bodies.push_back("[" + std::to_string(bodies.size() + 2) + " 0 R]");
    bodies.push_back(last);
    return fdf_of(bodies);
  };
  // The expected text is either the number of comments added or the whole error message. "1" at
  // level 256 just fits, while "[1]" puts its element at 257 and is refused.
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {nested("1"), "1"},
      {nested("[1]"), "the file can't be read: a comment's objects nest more than 256 levels deep"},
      {fdf_of({"<< /FDF << /Annots [<< /Subtype /Square /Page 9 /Rect [0 0 9 9] >>] >> >>"}),
       "nothing in the file matches this document"},
  };
  for (const auto& [bytes, expected] : cases) {
    pdf::CosDocument document = one_page();
    // Taken before the import, since the import works on the document in place.
    const std::string before = saved(document);
    auto summary = forms::exchange_fdf(document, bytes);
    EXPECT_EQ(summary ? std::to_string(summary->comments_added) : forms::fmt_exchange_error(summary.error()), expected);
    // A refusal leaves the document as it was, byte for byte.
    if (!summary) {
      EXPECT_EQ(saved(document), before);
    }
  }
  // Streams count their stored bytes against the 64 MiB however they
  // compress.
  const std::string data(33 << 20, 'x');
  std::vector<std::string> bodies = {
      "<< /FDF << /Annots [<< /Subtype /Square /Page 0 /Rect [0 0 9 9] /X 2 0 R /Y 3 0 R >>] >> >>",
      "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
      "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"};
  // A fresh document is used because those in the loop belong to their own cases.
  pdf::CosDocument document = one_page();
  auto summary = forms::exchange_fdf(document, fdf_of(bodies));
  ASSERT_FALSE(summary);
  EXPECT_EQ(forms::fmt_exchange_error(summary.error()),
            "the file can't be read: the file expands to more than 1000000 values or 64 MiB of text");
}

// --- XFDF comments -------------------------------------------------------------

varnosta::xml::XmlElement xml_of(const std::string& text) {
  auto root = varnosta::xml::read_xml_document(text, varnosta::xml::XmlReadOptions::for_form_data());
  EXPECT_TRUE(root) << text;
  return root ? std::move(*root) : varnosta::xml::XmlElement("none");
}

std::string annot_of(const std::string& element, const forms::XmlNamespaces& namespaces = {}) {
  const varnosta::xml::XmlElement parsed = xml_of(element);
  // Subtype and page are arguments and not read from the element, so each case is read as a Square
  // on object 3 whatever its page attribute says.
  const auto dict = forms::read_xfdf_annot(parsed, namespaces, "Square", {3, 0});
  // A rect without four finite numbers gives no comment at all, which the cases show as "none".
  if (!dict) return "none";
  // Type, Subtype, P and Rect always come first.
  std::string text = dict_text(*dict);
  const std::string head = "<</Type/Annot/Subtype/Square/P 3 0 R/Rect[";
  EXPECT_TRUE(text.starts_with(head)) << text;
  // The search starts behind the "[" of Rect, so the first "]" it meets closes that array. For a
  // plain square, what is left is "/F 4>>". Were there no "]", npos + 1 would wrap to 0 and the
  // whole text would be returned.
  return text.substr(text.find(']', head.size()) + 1);
}

TEST(XfdfAnnot, Attributes) {
  // The expected text fixes the order of the entries too, so a change in the order of writing
  // shows up here. Lists keep whole pairs: vertices 1 2 3 gives [1.0 2.0], and the gesture point
  // "1 inf" is left out, while an empty gesture stays as an empty array. Of the engine's keys,
  // four nested arrays pass and five don't; a reference and a key without the VN prefix are
  // dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"<square rect=\"1 2 3 4\" page=\"0\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3\"/>", "none"},
      {"<square rect=\"1 2 3 inf\"/>", "none"},
      {"<square rect=\"1;2, 3 word 4\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" flags=\"Print, NoView,odd\"/>", "/F 36>>"},
      {"<square rect=\"1 2 3 4\" flags=\"\"/>", "/F 0>>"},
      {"<square rect=\"1 2 3 4\" color=\"#ff0000\" interior-color=\"##FF0000\"/>",
       "/F 4/C[1.0 0.0 0.0]/IC[1.0 0.0 0.0]>>"},
      {"<square rect=\"1 2 3 4\" color=\"#f00\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" opacity=\" 0.5\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" opacity=\"2\"/>", "/F 4/CA 1.0>>"},
      {"<square rect=\"1 2 3 4\" opacity=\"-inf\"/>", "/F 4/CA 0.0>>"},
      {"<square rect=\"1 2 3 4\" opacity=\"nan\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" style=\"solid\"/>", "/F 4/BS<</W 1.0/S/S>>>>"},
      {"<square rect=\"1 2 3 4\" width=\"3\"/>", "/F 4/BS<</W 3.0/S/S>>>>"},
      {"<square rect=\"1 2 3 4\" width=\"-2\" style=\"dash\" dashes=\"3,2\"/>", "/F 4/BS<</W 0.0/S/D/D[3.0 2.0]>>>>"},
      {"<square rect=\"1 2 3 4\" dashes=\"0,0\" style=\"Solid\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" style=\"cloudy\" intensity=\"5\"/>", "/F 4/BE<</S/C/I 2.0>>>>"},
      {"<square rect=\"1 2 3 4\" rotation=\"450\"/>", "/F 4/Rotate 450>>"},
      {"<square rect=\"1 2 3 4\" rotation=\"90.0\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" justification=\"centered\" fringe=\"1 2 3 4\" symbol=\"P\"/>",
       "/F 4/Q 1/RD[1.0 2.0 3.0 4.0]/Sy/P>>"},
      {"<square rect=\"1 2 3 4\" leaderLength=\"-2\" leaderExtend=\"-1\" leader-offset=\"1\"/>",
       "/F 4/LL -2.0/LLO 1.0>>"},
      {"<square rect=\"1 2 3 4\" caption=\"yes\" caption-style=\"Top\" caption-offset-v=\"2\"/>",
       "/F 4/Cap true/CP/Top/CO[0.0 2.0]>>"},
      {"<square rect=\"1 2 3 4\" name=\"n\" title=\"\xC3\xA9\" replyType=\"GROUP\" icon=\"Key\"/>",
       "/NM(n)/T<FEFF00E9>/RT/Group/Name/Key/F 4>>"},
      {"<square rect=\"1 2 3 4\" subject=\"s\" date=\"D:2024\" creationdate=\"D:2023\" state=\"Accepted\" "
       "statemodel=\"Review\" replyType=\"reply\" justification=\"Left\" symbol=\"none\"/>",
       "/Subj(s)/M(D:2024)/CreationDate(D:2023)/State(Accepted)/StateModel(Review)/RT/R/F 4/Sy/None>>"},
      {"<square rect=\"1 2 3 4\" start=\"1,2\"/>", "/F 4>>"},
      {"<square rect=\"1 2 3 4\" start=\"1,2\" end=\"3,4\" head=\"OpenArrow\"/>",
       "/F 4/L[1.0 2.0 3.0 4.0]/LE[/OpenArrow /None]>>"},
      {"<square rect=\"1 2 3 4\" callout=\"1 2 3 4 5\" head=\"A\" intent=\"X\"/>", "/F 4/LE[/A /None]/IT/X>>"},
      {"<square rect=\"1 2 3 4\" callout=\"1 2 3 4\" tail=\"B\"/>", "/F 4/CL[1.0 2.0 3.0 4.0]/IT/FreeTextCallout>>"},
      {"<square rect=\"1 2 3 4\" coords=\"\" overlay-text=\"x\" overlay-text-repeat=\"false\"/>",
       "/F 4/OverlayText(x)/Repeat false/QuadPoints[]>>"},
      {"<square rect=\"1 2 3 4\"><contents>a\r\nb\nc</contents></square>", "/F 4/Contents(a\\rb\\rc)>>"},
      {"<square rect=\"1 2 3 4\"><vertices>1 2 3</vertices><defaultappearance>\xC3\xA9</defaultappearance>"
       "<inklist><gesture>0,0;5 5;1 inf</gesture><gesture/></inklist></square>",
       "/F 4/Vertices[1.0 2.0]/DA(\xC3\xA9)/InkList[[0.0 0.0 5.0 5.0] []]>>"},
      // rich text: paragraphs and breaks as CR, the serialised body as RC
      {"<square rect=\"1 2 3 4\"><contents-richtext><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>one</p>"
       "<p>two<br/>three</p></body></contents-richtext></square>",
       "/F 4/RC(<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>one</p><p>two<br/>three</p>"
       "</body>)/Contents(one\\rtwo\\rthree)>>"},
      {"<square rect=\"1 2 3 4\"><contents>c</contents><contents-richtext>plain</contents-richtext></square>",
       "/F 4/Contents(c)/RC(plain)>>"},
      // the engine's own keys: VN keys with plain values only
      {"<square xmlns:v=\"urn:x-varnosta:xfdf:1\" rect=\"1 2 3 4\" "
       "v:keys=\"&lt;&lt; /VNByLine (b) /VNMeasureValue 5 0 R /NM (x) /VNDeep [[[[1]]]] /VNDeeper [[[[[1]]]]] &gt;&gt;\"/>",
       "/F 4/VNByLine(b)/VNDeep[[[[1]]]]>>"},
      {"<square xmlns:v=\"urn:other\" rect=\"1 2 3 4\" v:keys=\"&lt;&lt; /VNByLine (b) &gt;&gt;\"/>", "/F 4>>"},
  };
  for (const auto& [element, expected] : cases) EXPECT_EQ(annot_of(element), expected) << element;
  // Namespaces declared outside the element complete a lone rich-text
  // element, and count for the engine's keys.
  const forms::XmlNamespaces outside = {{"", "http://ns.adobe.com/xfdf/"}, {"v", "urn:x-varnosta:xfdf:1"},
                                        {"h", "http://www.w3.org/1999/xhtml"}};
  EXPECT_EQ(annot_of("<square rect=\"1 2 3 4\" v:keys=\"&lt;&lt;/VNA 1&gt;&gt;\"><contents-richtext><h:body>x</h:body>"
                     "</contents-richtext></square>",
                     outside),
            "/F 4/RC(<?xml version=\"1.0\"?><h:body xmlns:h=\"http://www.w3.org/1999/xhtml\">x</h:body>)/Contents(x)"
            "/VNA 1>>");
}

// Takes the payload in plain form, encodes it, and returns either the reader's error message or
// the text of the stored appearance. A case can thus be written as XML and checked as one string.
// remaining is the byte allowance handed to the reader, 64 MiB unless a case sets it.
std::string payload_answer(const std::string& decoded, std::uint64_t remaining = std::uint64_t{64} << 20) {
  std::string encoded;
  {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    // Takes whole groups of three bytes; the one or two left over are handled after the loop. i +
    // 2 < size avoids the unsigned wrap that size - 2 would bring for an input shorter than two
    // bytes.
    for (; i + 2 < decoded.size(); i += 3) {
      // The casts keep bytes from 80 up from being sign extended and spilling into their
      // neighbours. "DIC" is 444943 in hexadecimal, which splits into 17, 4, 37 and 3, or "RElD".
      const unsigned v = (static_cast<unsigned char>(decoded[i]) << 16) |
                         (static_cast<unsigned char>(decoded[i + 1]) << 8) | static_cast<unsigned char>(decoded[i + 2]);
      // s has to be signed: the loop ends when it goes from 0 to -6.
      for (int s = 18; s >= 0; s -= 6) encoded.push_back(alphabet[(v >> s) & 63]);
    }
    // One byte left gives two symbols and two bytes give three, with the unused low bits zero. FF
    // FE becomes "//4". The zero bits matter, as the reader refuses a last symbol that has others
    // set.
    if (i + 1 == decoded.size()) {
      const unsigned v = static_cast<unsigned char>(decoded[i]) << 16;
      encoded += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63]};
    } else if (i + 2 == decoded.size()) {
      const unsigned v = (static_cast<unsigned char>(decoded[i]) << 16) | (static_cast<unsigned char>(decoded[i + 1]) << 8);
      encoded += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]};
    }
  }
  // Split over lines with spaces and tabs, without padding.
  std::string spread;
  // A break goes in before every seventh symbol, at i = 6, 13 and so on, so it falls inside the
  // groups of four and not just between them.
  for (std::size_t i = 0; i < encoded.size(); ++i) spread += std::string(i % 7 == 6 ? "\n\t " : "") + encoded[i];
  const varnosta::xml::XmlElement appearance = xml_of("<appearance>" + spread + "</appearance>");
  auto read = forms::read_appearance_payload(appearance, remaining);
  if (const auto* message = std::get_if<std::string>(&read)) return *message;
  // one_page uses the numbers 1 to 4, so the first stream stored is object 5, which the expected
  // texts show as /N 5 0 R.
  pdf::CosDocument document = one_page();
  return text_of(forms::store_appearance(std::get<forms::AppearanceValue>(read), document));
}

TEST(XfdfAppearance, Payloads) {
  // The smallest normal appearance the reader takes. The cases on nesting and value kinds include
  // it so that they aren't turned away for lacking one.
  const std::string stream = "<STREAM KEY=\"N\"><NAME KEY=\"Subtype\" VAL=\"Form\"/><DATA MODE=\"RAW\">q Q</DATA></STREAM>";
  std::string deep64 = "<DICT>" + stream;
  std::string deep65 = deep64;
  // The DICT and 63 arrays make 64 nested containers, the deepest allowed; a 64th array makes 65.
  // The NULL inside isn't counted as a level.
  for (int i = 0; i < 63; ++i) deep64 += "<ARRAY KEY=\"x\">";
  for (int i = 0; i < 64; ++i) deep65 += "<ARRAY KEY=\"x\">";
  deep64 += "<NULL/>";
  deep65 += "<NULL/>";
  for (int i = 0; i < 63; ++i) deep64 += "</ARRAY>";
  for (int i = 0; i < 64; ++i) deep65 += "</ARRAY>";
  deep64 += "</DICT>";
  deep65 += "</DICT>";
  // Names of elements may be in lower case, and an entry with a NULL value leaves no key behind.
  // INT takes " -5" but not "12.0"; BOOL is strict about case. "#20" in a name or key is a space.
  // Hexadecimal data needs an even number of digits, so "414" is refused.
  const std::pair<std::string, std::string> cases[] = {
      {"<dict>" + stream + "<NULL KEY=\"D\"/><INT KEY=\"i\" VAL=\" -5\"/><FIXED KEY=\"f\" VAL=\".5\"/>"
       "<BOOL KEY=\"b\" VAL=\"true\"/><STRING KEY=\"s\" ENCODING=\"hex\" VAL=\"41 42\"/><NAME KEY=\"A#20B\" VAL=\"A#20B\"/>"
       "</dict>",
       "<</N 5 0 R/i -5/f 0.5/b true/s(AB)/A B/A B>>"},
      {"<ARRAY/>", "the appearance is not a dictionary"},
      {"<DICT><DICT KEY=\"N\">" + stream + "</DICT></DICT>", "the appearance has no normal appearance stream"},
      {deep64, "<</N 5 0 R/x" + std::string(63, '[') + "null" + std::string(63, ']') + ">>"},
      {deep65, "the appearance nests objects more than 64 deep"},
      {"<DICT><STREAM KEY=\"N\"><DATA ENCODING=\"HEX\">414</DATA></STREAM></DICT>", "stream data is not hexadecimal"},
      {"<DICT><STREAM KEY=\"N\"><DATA ENCODING=\"Base64\">QQ</DATA></STREAM></DICT>", "unknown stream encoding base64"},
      {"<DICT><STREAM KEY=\"N\"/></DICT>", "a stream has no DATA"},
      {"<DICT><INT KEY=\"i\" VAL=\"12.0\"/></DICT>", "INT is not an integer"},
      {"<DICT><FIXED KEY=\"f\" VAL=\"inf\"/></DICT>", "FIXED is not a number"},
      {"<DICT><BOOL KEY=\"b\" VAL=\"True\"/></DICT>", "BOOL is neither true nor false"},
      {"<DICT><STRING KEY=\"s\"/></DICT>", "STRING has no VAL"},
      {"<DICT><NULL/></DICT>", "an entry of DICT has no KEY"},
      {"<DICT><THING KEY=\"t\"/></DICT>", "unknown appearance element THING"},
      {"\xFF\xFE", "the appearance is not UTF-8 text"},
      {"<DICT>", "the appearance is not XML: "},
  };
  for (const auto& [decoded, expected] : cases) {
    const std::string got = payload_answer(decoded);
    // An expected text that ends in ": " is followed by the XML reader's own words, which aren't
    // pinned here; the others have to match in full.
    if (expected.ends_with(": ")) EXPECT_TRUE(got.starts_with(expected)) << got;
    else EXPECT_EQ(got, expected) << decoded.substr(0, 100);
  }
  // Length goes whatever it says; filtered data drops its filters.
  EXPECT_EQ(payload_answer("<DICT><STREAM KEY=\"N\"><INT KEY=\"Length\" VAL=\"99\"/><NAME KEY=\"Filter\" VAL=\"F\"/>"
                           "<DATA MODE=\"Filtered\">0123456789</DATA></STREAM></DICT>"),
            "<</N 5 0 R>>");
  // The allowance: what is left of the import's bytes, and no more than
  // 16 MiB for one payload.
  EXPECT_EQ(payload_answer("<DICT/>", 3), "the appearance is larger than 0 MiB");
  // Base64 faults are named.
  std::uint64_t remaining = 100;
  // Q and R are 16 and 17, the bits 010000 010001. The first eight make "A"; the last four, 0001,
  // should be zero in an encoding of one byte, hence the fault.
  const auto bad = forms::read_appearance_payload(xml_of("<appearance>QR</appearance>"), remaining);
  EXPECT_EQ(std::get<std::string>(bad), "the appearance is not base 64: invalid last symbol");
  // Offsets count from 0, so the star after the Q is at 1.
  const auto symbol = forms::read_appearance_payload(xml_of("<appearance>Q*==</appearance>"), remaining);
  EXPECT_EQ(std::get<std::string>(symbol), "the appearance is not base 64: invalid symbol * at offset 1");
  // White space is passed over even between the two digits of a byte, so the digits read 41 42.
  // Empty text is a valid empty result, distinct from the nullopt given for a character that isn't
  // a digit.
  EXPECT_EQ(forms::decode_hex_text(" 4 1\n42 "), "AB");
  EXPECT_EQ(forms::decode_hex_text("4G"), std::nullopt);
  EXPECT_EQ(forms::decode_hex_text(""), "");
}

// annots is inserted as it stands, so a value holding < or & has to be escaped by the caller.
std::string xfdf_annots(const std::string& annots) {
  return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" + annots + "</annots></xfdf>";
}

TEST(XfdfComments, ImportPagesRepliesAndPopups) {
  pdf::CosDocument document = two_pages();
  // Pages count from 0. "+1" is read as 1, while "-1", "2.0", no page at all, and 2, which lies
  // past the last page, leave the comment out, as does the link. Of the nine elements t, s, me and
  // bad remain.
  const std::string data = xfdf_annots(
      "<text page=\"+1\" rect=\"0 0 10 10\" name=\"t\" inreplyto=\"a\"><popup rect=\"10,,20,30,40\" open=\"yes\"/></text>"
      "<Square page=\"0\" rect=\"0 0 10 10\" name=\"s\" inreplyto=\"t\"><popup rect=\"10,20,30\"/></Square>"
      "<square page=\"-1\" rect=\"0 0 10 10\"/><square page=\"2.0\" rect=\"0 0 10 10\"/><square rect=\"0 0 10 10\"/>"
      "<square page=\"2\" rect=\"0 0 10 10\"/><link page=\"0\" rect=\"0 0 10 10\"/>"
      "<circle page=\"0\" rect=\"0 0 10 10\" name=\"me\" inreplyto=\"me\"/>"
      "<square page=\"0\" rect=\"0 0 10 10\" name=\"bad\"><appearance>QR</appearance></square>");
  // The same call as for FDF: exchange_fdf takes the XFDF bytes as well.
  auto summary = forms::exchange_fdf(document, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  ASSERT_TRUE(summary) << forms::fmt_exchange_error(summary.error());
  EXPECT_EQ(summary->comments_added, 4u);
  // The comments left out are not warned about. A payload that can't be read costs bad just its
  // appearance: it is still placed, with one drawn for it, as the last check shows.
  EXPECT_EQ(summary->warnings,
            std::vector<std::string>{"bad: the appearance is not base 64: invalid last symbol"});
  const auto second = comments_on(document, page2);
  ASSERT_EQ(second.size(), 2u);  // t and its pop-up
  // t is on page 2 and a on page 1, so a reply's target is looked for beyond its own page. Object
  // 5 is a.
  EXPECT_EQ(entry_text(second[0], "IRT"), "5 0 R");  // the document's own comment a
  // The doubled comma in "10,,20,30,40" counts as one separator and doesn't add an empty number.
  EXPECT_EQ(entry_text(second[1], "Rect"), "[10.0 20.0 30.0 40.0]");
  EXPECT_EQ(entry_text(second[1], "Open"), "true");
  const auto first = comments_on(document, page1);
  // The document's direct note is passed over by comments_on, so its own entries take the indices
  // 0 to 3 and the new ones start at 4.
  ASSERT_EQ(first.size(), 7u);  // four of its own by reference, s, me, bad
  EXPECT_EQ(entry_text(first[4], "NM"), "(s)");
  EXPECT_EQ(entry_text(first[4], "Popup"), "<none>");
  EXPECT_EQ(entry_text(object_dict(document, {static_cast<std::uint32_t>(std::stoul(entry_text(first[4], "IRT"))), 0}), "NM"),
            "(t)");
  // me names itself as its target, and the link is dropped.
  EXPECT_EQ(entry_text(first[5], "IRT"), "<none>");
  EXPECT_TRUE(entry_text(first[6], "AP").starts_with("<</N "));
}

// A page object the tree lists twice is pages 1 and 2 to readers, so a
// data file's page 3 (2 counted from 0) is the page after it, and its page 2
// the same object as its page 1.
TEST(XfdfComments, PagesNumberedAsReadersNumberThem) {
  // on_first and on_last are the comments expected on objects 3 and 4. Both zero stands for a
  // refusal.
  struct Case {
    std::string page;
    std::size_t on_first;
    std::size_t on_last;
  };
  const std::vector<Case> cases = {{"0", 1, 0}, {"1", 1, 0}, {"2", 0, 1}, {"3", 0, 0}};
  for (const Case& c : cases) {
    // Kids names object 3 twice and Count is 3, so the page numbers 0, 1 and 2 lead to the objects
    // 3, 3 and 4.
    pdf::CosDocument document = open_text(make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}));
    const std::string data = xfdf_annots("<square page=\"" + c.page + "\" rect=\"0 0 10 10\"/>");
    auto summary = forms::exchange_fdf(document, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // Page 3 is past the end. With its one comment left out nothing remains to import, which is an
    // error and not an empty success.
    if (c.on_first + c.on_last == 0) {
      ASSERT_FALSE(summary) << c.page;
      EXPECT_EQ(forms::fmt_exchange_error(summary.error()), "nothing in the file matches this document");
      continue;
    }
    ASSERT_TRUE(summary) << c.page << ": " << forms::fmt_exchange_error(summary.error());
    EXPECT_EQ(comments_on(document, {3, 0}).size(), c.on_first) << c.page;
    EXPECT_EQ(comments_on(document, {4, 0}).size(), c.on_last) << c.page;
  }
}

TEST(XfdfComments, PasteRenamesShiftsAndKeepsRepliesInside) {
  pdf::CosDocument document = two_pages();
  // The names a and locked also exist in the document, so a lookup that went beyond the paste
  // would find them. The page values are 0, 7 or none, and none of them matters: the call names
  // the page.
  const std::string data = xfdf_annots(
      "<square page=\"0\" rect=\"0 0 100 50\" name=\"a\"><popup rect=\"0 0 10 10\"/></square>"
      "<unknown name=\"u\"/>"
      "<ink page=\"7\" rect=\"0 0 100 50\" name=\"b\" inreplyto=\"a\"><inklist><gesture>0 0;5 5</gesture>"
      "<gesture>1 1</gesture></inklist></ink>"
      "<text rect=\"0 0 1 1\" inreplyto=\"locked\"/>");
  // Page index 1 is the second page, p the start of the new names, and the comments move 10 right
  // and 5 down.
  auto summary = forms::paste_comments(document, data, 1, "p", std::array<double, 2>{10, -5});
  ASSERT_TRUE(summary) << forms::fmt_exchange_error(summary.error());
  EXPECT_EQ(summary->comments_added, 3u);
  const auto pasted = comments_on(document, page2);
  // Three comments and the pop-up of the first, which follows right after its comment.
  ASSERT_EQ(pasted.size(), 4u);
  EXPECT_EQ(entry_text(pasted[0], "NM"), "(p-1)");
  // 0 0 100 50 moved by 10 and -5. The pop-up's Rect and the points of the ink list move by the
  // same amounts, so the parts of a comment stay together.
  EXPECT_EQ(entry_text(pasted[0], "Rect"), "[10.0 -5.0 110.0 45.0]");
  EXPECT_EQ(entry_text(pasted[0], "L"), "<none>");
  EXPECT_EQ(entry_text(pasted[1], "Rect"), "[10.0 -5.0 20.0 5.0]");
  // Names are numbered by position in the pasted data. The unknown element takes number 2 although
  // it isn't placed, so the ink is p-3.
  EXPECT_EQ(entry_text(pasted[2], "NM"), "(p-3)");
  EXPECT_EQ(entry_text(pasted[2], "InkList"), "[[10.0 -5.0 15.0 0.0] [11.0 -4.0]]");
  EXPECT_EQ(entry_text(object_dict(document, {static_cast<std::uint32_t>(std::stoul(entry_text(pasted[2], "IRT"))), 0}), "NM"),
            "(p-1)");
  // A reply to a comment outside the paste attaches to nothing.
  EXPECT_EQ(entry_text(pasted[3], "IRT"), "<none>");
  // An offset with a NaN moves nothing; a page past the end refuses.
  pdf::CosDocument again = two_pages();
  // The 5 is a valid number, but the offset counts as a whole: with x a NaN, y isn't applied
  // either.
  auto unmoved = forms::paste_comments(again, data, 0, "q", std::array<double, 2>{std::nan(""), 5});
  ASSERT_TRUE(unmoved);
  EXPECT_EQ(entry_text(comments_on(again, page1)[4], "Rect"), "[0.0 0.0 100.0 50.0]");
  const std::string before = saved(again);
  // Index 2 is one past the last page. The message counts from 1 and so speaks of page 3.
  auto past = forms::paste_comments(again, data, 2, "q", std::nullopt);
  ASSERT_FALSE(past);
  EXPECT_EQ(saved(again), before);
  EXPECT_EQ(forms::fmt_exchange_error(past.error()), "the file can't be read: page 3 is not in the document");
  // Nothing of a known kind: a paste of nothing, which is no error here.
  auto empty = forms::paste_comments(again, xfdf_annots("<link rect=\"0 0 1 1\"/>"), 0, "q", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->comments_added, 0u);
}

// Many comments on one page, replying to each other: each placement looks
// its name up instead of walking the page's list, and the list is written
// once (bench/form_data_import.cpp times 100,000).
TEST(XfdfComments, ManyOnOnePage) {
  constexpr int count = 5000;
  std::string annots;
  for (int i = 0; i < count; ++i) {
    // Comment i replies to i / 2, which comes earlier in the data for every i but 0, where it is
    // the comment itself. That is why the checks below begin with the second comment.
    annots += "<square rect=\"0 0 10 10\" name=\"n" + std::to_string(i) + "\" inreplyto=\"n" + std::to_string(i / 2) +
              "\"/>";
  }
  pdf::CosDocument document = one_page();
  const std::string data = "<xfdf><annots>" + annots + "</annots></xfdf>";
  auto summary = forms::paste_comments(document, data, 0, "p", std::nullopt);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->comments_added, static_cast<std::uint64_t>(count));
  const auto placed = comments_on(document, page1);
  ASSERT_EQ(placed.size(), static_cast<std::size_t>(count));
  // p-k replies to p-(k-1)/2+1, the paste's own name for n((k-1)/2).
  for (int k : {2, 3, 1000, count}) {
    const auto irt = entry_text(placed[k - 1], "IRT");
    ASSERT_NE(irt, "<none>") << k;
    EXPECT_EQ(entry_text(object_dict(document, {static_cast<std::uint32_t>(std::stoul(irt)), 0}), "NM"),
              "(p-" + std::to_string((k - 1) / 2 + 1) + ")");
  }
}

}  // namespace
