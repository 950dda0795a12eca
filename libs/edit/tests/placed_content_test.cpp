/*
 * Builds small PDFs in memory from object bodies, runs the page content edits on them, and checks
 * the Contents entries, stream data, resources and errors that come out. The helpers at the top
 * turn a document into plain strings and object numbers, so that a whole Contents array can be
 * compared in one expectation. The tests then go from replacing text inside content parts, through
 * finding and numbering pages, to placing marked streams on a page and removing them again. Many
 * tests edit one document several times, so the order of calls within a test matters. Refusals are
 * checked for their error and often also for leaving the document as it was.
 */
#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/place.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/page_tree_walk.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using pdf::CosObject;

pdf::ByteBuffer bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const pdf::ByteBuffer& bytes) { return {bytes.begin(), bytes.end()}; }

// Length counts the data alone, since the line break before endstream is not part of the stream.
// The entries text goes into the stream dictionary, which is how fixtures give a stream a VNMark.
std::string stream(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1 catalogue, 2 pages, 3 the page with `contents`; the extra
// objects are 4 on.
pdf::CosDocument one_page(const std::string& contents, const std::vector<std::string>& extra,
                          const std::string& page_entries = "") {
  // A body's position gives its object number, starting at 1, so the order here must match the
  // references in the text. The font resource sits on the Pages node and not on the page, which
  // lets tests tell inherited resources from ones stored on the page itself.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Type /Font >> >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] " + contents + " " + page_entries + " >>"};
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

constexpr pdf::CosObjectId page_id{3, 0};

// The highest object number in use (the fixtures stay small).
std::uint32_t last_object(const pdf::CosDocument& document) {
  // Gaps do not end the scan, and a document with no objects gives 0. Tests take this number
  // before and after an edit: if it has not grown, no object was added at the end.
  std::uint32_t last = 0;
  for (std::uint32_t n = 1; n < 200; ++n) {
    if (pdf::object_exists(document, n, 0)) last = n;
  }
  return last;
}

std::vector<CosObject> contents_of(const pdf::CosDocument& document) {
  return page_contents_elements(document, page_id);
}

std::vector<std::uint32_t> numbers(const std::vector<CosObject>& elements) {
  std::vector<std::uint32_t> out;
  // An entry that is not a reference shows as 0, a number no usable indirect object has, so it
  // cannot be mistaken for a real stream.
  for (const CosObject& e : elements) out.push_back(e.as_reference() != nullptr ? e.as_reference()->number : 0);
  return out;
}

std::vector<std::string> kinds(const pdf::CosDocument& document) {
  std::vector<std::string> out;
  // A dash stands for a stream without a kind, normally the page's own content. The result keeps
  // the order of Contents, so comparing it checks both what was added and where.
  for (const CosObject& e : contents_of(document)) out.push_back(placed_stream_kind(document, e).value_or("-"));
  return out;
}

std::string data_of(const pdf::CosDocument& document, const CosObject& element) {
  // The resolved object stays in a local while its stream is read. Failures come back as marker
  // texts, so a comparison fails with a readable value and no null pointer is followed.
  const pdf::SharedObject object = pdf::resolve_object(document, element);
  if (!object || object->as_stream() == nullptr) return "<not a stream>";
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto decoded = pdf::decode_stream_budgeted(budget, document, *object->as_stream());
  return decoded ? text_of(*decoded) : "<undecodable>";
}

// ---- The edit content core --------------------------------------------

content::JoinedContent joined_of(std::vector<std::string> parts) {
  std::vector<pdf::ByteBuffer> buffers;
  for (const std::string& p : parts) buffers.push_back(bytes_of(p));
  return content::join_content_parts(buffers);
}

std::vector<std::string> texts(const std::vector<pdf::ByteBuffer>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(text_of(p));
  return out;
}

// Offsets count in the joined text, where one separator follows each part. Replacing 1..4 with Y
// removes b, the separator and c. The new text goes to the part where the range starts, which
// gives aY and d. When a second range starts inside one already replaced, its text is still
// written after the first, as in PQ.
TEST(ContentCore, ReplacementsStayWithinTheirParts) {
  // "ab" occupies 0..2, its separator 2; "cd" 3..5, separator 5.
  const content::JoinedContent joined = joined_of({"ab", "cd"});
  const struct {
    const char* name;
    std::vector<ContentReplacement> replacements;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing", {}, {"ab", "cd"}},
      {"same text", {{0, 2, bytes_of("ab")}}, {"ab", "cd"}},
      {"insertion at a part's start", {{3, 3, bytes_of("X")}}, {"ab", "Xcd"}},
      {"insertion at the separator", {{2, 2, bytes_of("X")}}, {"abX", "cd"}},
      {"across the separator", {{1, 4, bytes_of("Y")}}, {"aY", "d"}},
      {"overlap keeps both texts", {{0, 2, bytes_of("P")}, {1, 4, bytes_of("Q")}}, {"PQ", "d"}},
      {"start past the end", {{99, 120, bytes_of("Z")}}, {"ab", "cdZ"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(apply_content_replacements(joined, c.replacements)), c.expected) << c.name;
  }
  // Without parts there is nowhere to put the text, so the result is empty and no part is made up
  // for it.
  EXPECT_TRUE(apply_content_replacements(joined_of({}), {{0, 0, bytes_of("lost")}}).empty());
}

// The data need not match what the document stores under that number: the damage test below passes
// parts that differ from the streams x, y and z in its document.
ContentPart part(const std::string& data, std::uint32_t number, ContentPartState state = ContentPartState::Intact) {
  return ContentPart{bytes_of(data), CosObject::reference(number, 0), state};
}

TEST(ContentCore, UnchangedPartsKeepTheirEntries) {
  auto document = one_page("/Contents [4 0 R 5 0 R 6 0 R]", {stream("0 0 m"), stream("1 1 l"), stream("S")});
  const std::vector<ContentPart> parts = {part("0 0 m", 4), part("1 1 l", 5), part("S", 6)};
  const std::uint32_t last = last_object(document);
  // Each new part equals its old data, so the entries come back as 4, 5 and 6 and the object count
  // does not move.
  auto same = write_page_content_checked(document, parts, {bytes_of("0 0 m"), bytes_of("1 1 l"), bytes_of("S")});
  ASSERT_TRUE(same);
  EXPECT_EQ(numbers(*same->as_array()), (std::vector<std::uint32_t>{4, 5, 6}));
  EXPECT_EQ(last_object(document), last);

  // Two changed parts become two new objects, in stream order.
  auto changed = write_page_content_checked(document, parts, {bytes_of("2 2 m"), bytes_of("1 1 l"), bytes_of("s")});
  // Only the first and third parts differ. They get the next two free numbers in that order, while
  // the middle entry still refers to object 5.
  ASSERT_TRUE(changed);
  const auto& entries = *changed->as_array();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].as_reference()->number, 5u);
  EXPECT_EQ(entries[0].as_reference()->number, last + 1);
  EXPECT_EQ(entries[2].as_reference()->number, last + 2);
  EXPECT_EQ(data_of(document, entries[0]), "2 2 m");

  // One part keeps a single reference.
  auto single = write_page_content_checked(document, std::span(parts).first(1), {bytes_of("0 0 m")});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->as_reference()->number, 4u);
}

// A change ahead of damage is allowed, but one in the damaged stream or after an undecodable one
// is refused. The last two cases turn on BT: a text object opened in part 4 runs on into the
// damaged part 5, so changing its font size is refused, while changing 0 g to 1 g ahead of the BT
// is allowed.
TEST(ContentCore, DamageRefusals) {
  using S = ContentPartState;
  const struct {
    const char* name;
    std::vector<ContentPart> parts;
    std::vector<std::string> new_parts;
    std::string_view refusal;  // empty: written
  } cases[] = {
      {"change before a damaged tail", {part("0 0 m", 4), part("1 1 l", 5, S::DamagedPartway)}, {"9 9 m", "1 1 l"}, ""},
      {"change in the damaged stream", {part("0 0 m", 4), part("1 1 l", 5, S::DamagedPartway)}, {"0 0 m", "2 2 l"},
       damaged_stream_message},
      {"undecodable first, change after", {part("", 4, S::Unreadable), part("1 1 l", 5), part("S", 6)},
       {"", "1 1 l", "s"}, change_after_damage_message},
      {"undecodable first, changed itself", {part("", 4, S::Unreadable), part("1 1 l", 5), part("S", 6)},
       {"n", "1 1 l", "S"}, undecodable_stream_message},
      {"change inside a text object running into damage",
       {part("BT /F1 9 Tf", 4), part("(a) Tj", 5, S::DamagedPartway)}, {"BT /F1 10 Tf", "(a) Tj"},
       text_object_into_damage_message},
      {"change before that text object",
       {part("0 g BT /F1 9 Tf", 4), part("(a) Tj", 5, S::DamagedPartway)}, {"1 g BT /F1 9 Tf", "(a) Tj"}, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own document, so objects written by an allowed case cannot shift the
    // number that a later refusal is compared with.
    auto document = one_page("/Contents [4 0 R 5 0 R 6 0 R]", {stream("x"), stream("y"), stream("z")});
    const std::uint32_t last = last_object(document);
    std::vector<pdf::ByteBuffer> new_parts;
    for (const auto& p : c.new_parts) new_parts.push_back(bytes_of(p));
    auto written = write_page_content_checked(document, c.parts, std::move(new_parts));
    if (c.refusal.empty()) {
      EXPECT_TRUE(written) << c.name << ": " << (written ? "" : written.error().text());
      continue;
    }
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), EditError::with_message(std::string(c.refusal))) << c.name;
    EXPECT_EQ(last_object(document), last) << c.name << ": nothing is added on a refusal";
  }
}

TEST(ContentCore, PageLookupAndStore) {
  // The second extra body becomes object 5, an array that serves below as a target that is not a
  // dictionary.
  auto document = one_page("/Contents [4 0 R]", {stream("0 0 m"), "[1 2]"});
  auto page = page_for_edit(document, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->id, page_id);
  EXPECT_NE(page->dictionary.get("Resources"), nullptr) << "inherited attributes are merged in";
  // Page indices start at 0, so index 1 is already past the end of a document with one page.
  EXPECT_EQ(page_for_edit(document, 1).error(), EditError::missing_page(1));

  // The new value replaces the array [4 0 R], so page 3 must afterwards hold a plain reference to
  // object 4.
  ASSERT_TRUE(clone_resolved_object(document, page_id, CosObject::reference(4, 0)));
  const CosObject* contents = pdf::get_object(document, 3, 0)->as_dictionary()->get("Contents");
  ASSERT_NE(contents->as_reference(), nullptr);
  EXPECT_EQ(contents->as_reference()->number, 4u);
  // Object 5 is an array, not a page dictionary.
  EXPECT_EQ(clone_resolved_object(document, {5, 0}, CosObject::null()).error(),
            EditError::from_pdf(pdf::PdfError::not_a_dictionary({5, 0})));
}

// A page object the tree lists twice is pages 1 and 2 to readers, and the
// page after it page 3: page 2 is refused, as a change to it would show on
// page 1 too, and page 3 is the page after it with what it inherits.
TEST(ContentCore, PagesNumberedAsReadersNumberThem) {
  // Object 3 fills the first two places in Kids. Object 4 is reached through the nested Pages node
  // 5, so it takes index 2 and inherits its Rotate. The indices count from 0 while the refusal
  // text counts from 1, so index 1 is reported as page 2.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
      "<< /Type /Page /Parent 5 0 R /Contents 6 0 R >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 90 >>",
      stream("0 0 9 9 re f"),
  };
  struct Case {
    std::uint64_t page;
    std::uint32_t id;  // 0: refused with `refusal`
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {0, 3, ""},
      {1, 0, "page 2 is the same page object as page 1: a change to it would show on both"},
      {2, 4, ""},
      {3, 0, EditError::missing_page(3).text()},
  };
  for (const Case& c : cases) {
    // The placing call changes the document, so each index starts from a fresh copy. Lookup and
    // placing must agree on every index, both on success and on the refusal text.
    auto document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    auto page = page_for_edit(document, c.page);
    auto placed = place_marked_content(document, c.page, "OCR", bytes_of("q n Q"));
    if (c.id == 0) {
      ASSERT_FALSE(page) << c.page;
      EXPECT_EQ(page.error().text(), c.refusal);
      ASSERT_FALSE(placed) << c.page;
      EXPECT_EQ(placed.error().text(), c.refusal);
      continue;
    }
    ASSERT_TRUE(page) << c.page;
    EXPECT_EQ(page->id, (pdf::CosObjectId{c.id, 0}));
    ASSERT_TRUE(placed) << c.page;
    // The mark went into the page asked for, and no other.
    for (const std::uint32_t id : {3u, 4u}) {
      const pdf::CosObject* contents = pdf::get_object(document, id, 0)->as_dictionary()->get("Contents");
      // Both pages start with a plain reference to the shared stream 6. Placing content turns
      // Contents into an array, so having an array marks the page that was written.
      EXPECT_EQ(contents->as_array() != nullptr, id == c.id) << c.page << " " << id;
    }
  }
}

// A tree that holds a page written inside Kids can't be numbered as
// readers number it: an edit of a page says so, not that the page is not
// there.
TEST(ContentCore, AFailedNumberingIsToldNotTakenForNoPage) {
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R << /Type /Page >>] /Count 2 /MediaBox [0 0 200 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
      stream("0 0 9 9 re f"),
  }));
  const std::string refusal(pdf::page_written_inside_kids);
  // Index 0 is object 3, a properly referenced page, yet it is refused as well: the numbering
  // fails for the tree as a whole, not just for the page written inside Kids.
  auto page = page_for_edit(document, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(), refusal);
  auto placed = place_marked_content(document, 0, "OCR", bytes_of("q n Q"));
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().text(), refusal);
  const std::vector<std::uint64_t> first{0};
  auto nodes = numbered_page_nodes(document, first);
  ASSERT_FALSE(nodes);
  EXPECT_EQ(nodes.error().text(), refusal);
  // The index lookup over a list of page nodes must report the same refusal as the page edits do.
  auto places = listing_indices(document, content::list_page_nodes(document), first);
  ASSERT_FALSE(places);
  EXPECT_EQ(places.error().text(), refusal);
  // Asking for no page asks nothing of the numbering.
  EXPECT_TRUE(numbered_page_nodes(document, {}));
}

// ---- Placed content -----------------------------------------------------

TEST(PlacedContent, WrapsOnlyWhatLeaks) {
  // Content that lies wholly within q and Q pairs is left alone, while a bare rectangle is enough
  // to call for a wrap. The wrap starts after leading streams that are balanced or are
  // backgrounds. Its closing first ends what the page left open: an open q and an open BDC give
  // EMC and Q, and then comes the Q that matches the wrap's own q. The line break at its start
  // ends a comment still running from the page.
  const struct {
    const char* name;
    std::string contents;
    std::vector<std::string> extra;
    std::vector<std::string> expected_kinds;
    std::string closing;  // the closing wrap's data, when one is made
  } cases[] = {
      {"no Contents", "", {}, {"HeaderFooter"}, ""},
      {"balanced groups", "/Contents 4 0 R", {stream("q 1 0 0 RG Q q Q")}, {"-", "HeaderFooter"}, ""},
      {"a rectangle after a balanced stream", "/Contents [4 0 R 5 0 R]",
       {stream("q 0 0 5 5 re f Q"), stream("0 0 9 9 re f")}, {"-", "Wrap", "-", "Wrap", "HeaderFooter"},
       "\nQ %Varnosta\n"},
      {"open q and open BDC after the leading background", "/Contents [4 0 R 5 0 R]",
       {stream("0 0 1 1 re f", "/VNMark /Background"), stream("q /P <</MCID 0>> BDC 0 0 9 9 re f")},
       {"Background", "Wrap", "-", "Wrap", "HeaderFooter"}, "\nEMC\nQ\nQ %Varnosta\n"},
      {"a comment left open at the end", "/Contents 4 0 R", {stream("q Q % open")},
       {"Wrap", "-", "Wrap", "HeaderFooter"}, "\nQ %Varnosta\n"},
      {"ET without BT", "/Contents 4 0 R", {stream("q Q ET")}, {"Wrap", "-", "Wrap", "HeaderFooter"},
       "\nQ %Varnosta\n"},
  };
  for (const auto& c : cases) {
    auto document = one_page(c.contents, c.extra);
    // The final argument picks the side: false puts the stream after the page's content, on top of
    // it, and true puts it behind.
    auto placed = wrap_placed_content(document, page_id, "HeaderFooter", bytes_of("q 0 g Q"), false);
    ASSERT_TRUE(placed) << c.name;
    EXPECT_EQ(kinds(document), c.expected_kinds) << c.name;
    const auto elements = contents_of(document);
    EXPECT_EQ(elements.back().as_reference()->number, placed->number) << c.name;
    EXPECT_EQ(data_of(document, elements.back()), "q 0 g Q") << c.name;
    if (!c.closing.empty()) {
      // The closing wrap stands directly before the placed stream, so that stream starts from the
      // graphics state restored by the wrap's Q.
      EXPECT_EQ(data_of(document, elements[elements.size() - 2]), c.closing) << c.name;
      const auto opening = std::find_if(elements.begin(), elements.end(), [&](const CosObject& e) {
        return placed_stream_kind(document, e) == "Wrap";
      });
      EXPECT_EQ(data_of(document, *opening), "q %Varnosta\n") << c.name;
    }
  }
}

TEST(PlacedContent, CommentAcrossAStreamBoundaryIsNoWrapStart) {
  // Stream 5 starts inside the comment begun in stream 4, so the wrap must
  // begin at stream 4 rather than at 5.
  auto document = one_page("/Contents [4 0 R 5 0 R]", {stream("q Q %a"), stream("b\n0 0 1 1 re f")});
  // An opening wrap put between the two streams would fall inside the running comment, and its q
  // would not be read as an operator.
  ASSERT_TRUE(wrap_placed_content(document, page_id, "Watermark", bytes_of("n"), false));
  EXPECT_EQ(kinds(document), (std::vector<std::string>{"Wrap", "-", "-", "Wrap", "Watermark"}));
}

TEST(PlacedContent, BehindGoesAfterBackgroundsBeforeWatermarks) {
  const std::vector<std::string> extra = {stream("n", "/VNMark /Background"), stream("n", "/VNMark /Watermark"),
                                          stream("0 0 1 1 re f")};
  for (const std::string kind : {"Background", "Watermark"}) {
    auto document = one_page("/Contents [4 0 R 5 0 R 6 0 R]", extra);
    ASSERT_TRUE(wrap_placed_content(document, page_id, kind, bytes_of("n"), true));
    // In the Watermark pass the old and the new stream have the same kind, so this list shows that
    // both stand between the background and the page's content, but not which of them comes first.
    EXPECT_EQ(kinds(document), (std::vector<std::string>{"Background", kind, "Watermark", "-"})) << kind;
  }
  // With no background to follow, the new stream goes to the very front, still ahead of the
  // watermark.
  auto watermarks_only = one_page("/Contents [4 0 R 5 0 R]", {stream("n", "/VNMark /Watermark"), stream("S")});
  ASSERT_TRUE(wrap_placed_content(watermarks_only, page_id, "Background", bytes_of("n"), true));
  EXPECT_EQ(kinds(watermarks_only), (std::vector<std::string>{"Background", "Watermark", "-"}));
}

TEST(PlacedContent, DeepMarkedContentRefusesOnTopOnly) {
  std::string deep;
  // None of these BDC operators is closed, so the nesting reaches 10001, one more than the depth
  // accepted at the end of this test. Placing on top needs to know what the content leaves open
  // and is refused. Placing behind goes ahead of the content and succeeds on the same document.
  for (int i = 0; i < 10001; ++i) deep += "/P <<>> BDC\n";
  auto document = one_page("/Contents 4 0 R", {stream(deep)});
  const std::uint32_t last = last_object(document);
  auto on_top = wrap_placed_content(document, page_id, "HeaderFooter", bytes_of("q n Q"), false);
  ASSERT_FALSE(on_top);
  EXPECT_EQ(on_top.error(), EditError::with_message(std::string(nested_too_deeply_message)));
  EXPECT_EQ(last_object(document), last);
  EXPECT_EQ(page_content_streams(document, page_id).error().message, nested_too_deeply_message);
  EXPECT_TRUE(wrap_placed_content(document, page_id, "Background", bytes_of("n"), true));

  std::string shallow;
  // A depth of exactly 10000 is still accepted, which pins the limit from the other side.
  for (int i = 0; i < 10000; ++i) shallow += "/P <<>> BDC\n";
  auto fits = one_page("/Contents 4 0 R", {stream(shallow)});
  EXPECT_TRUE(page_content_streams(fits, page_id));
}

// The leading line break is optional, and lines of EMC or Q may come before the last line. That
// last line must be complete with its line break, and EMCQ run together is not taken as two
// operators.
TEST(PlacedContent, WrapClosingForms) {
  const struct {
    const char* data;
    bool closing;
  } cases[] = {
      {"\nQ %Varnosta\n", true},   {"Q %Varnosta\n", true},         {"\nEMC\nQ\nQ %Varnosta\n", true},
      {"\nQ\nQ\nQ %Varnosta\n", true}, {"\nEMCQ %Varnosta\n", false}, {"\nQ %Varnosta", false},
      {"q %Varnosta\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_wrap_closing(bytes_of(c.data)), c.closing) << c.data;
  EXPECT_TRUE(is_wrap_opening(bytes_of("q %Varnosta\n")));
  EXPECT_FALSE(is_wrap_opening(bytes_of("q %Varnosta")));
}

TEST(PlacedContent, ArtifactPrefixAndOpacityNames) {
  // The Subtype comes from the name passed in and VNMark from the kind, so a Header is still
  // marked as HeaderFooter. In the matrix, negative zero is written as 0, and 3e9 gets a trailing
  // point, which makes it a real number in PDF syntax.
  EXPECT_EQ(artifact_prefix(MarkKind::PrinterMarks, "PrinterMarks", {1, 0, 0, 1, 0, 0}),
            "q\n/Artifact <</Type /Pagination /Subtype /PrinterMarks /VNMark /PrinterMarks>> BDC\n1 0 0 1 0 0 cm\n");
  EXPECT_EQ(artifact_prefix(MarkKind::HeaderFooter, "Header", {0.5, -0.0, 0, 1.25, 72, 3e9}),
            "q\n/Artifact <</Type /Pagination /Subtype /Header /VNMark /HeaderFooter>> BDC\n0.5 0 0 1.25 72 3000000000. cm\n");
  // The name ends in the opacity as a rounded percentage. Halves round up: 0.125 is 12.5 percent
  // and gives 13, not the even 12. NaN gives 0, and a value too large for a signed 64-bit integer
  // stops at that type's maximum.
  EXPECT_EQ(opacity_state_name(0.515), "VNGS52");
  EXPECT_EQ(opacity_state_name(0.125), "VNGS13");
  EXPECT_EQ(opacity_state_name(std::nan("")), "VNGS0");
  EXPECT_EQ(opacity_state_name(1e300), "VNGS9223372036854775807");
}

TEST(PlacedContent, StandardFontsGoIntoTheCopiedResources) {
  auto document = one_page("/Contents 4 0 R", {stream("S")});
  auto page = page_for_edit(document, 0);
  ASSERT_TRUE(page);
  const pdf::ByteBuffer content = bytes_of("BT /VNCourier 9 Tf ET");
  // The page only inherits its resources, so the fonts must go into a copy stored on the page.
  // Changing the Pages node instead would alter the resources of every page that inherits from it.
  ASSERT_TRUE(install_standard_fonts(document, *page, true, std::span<const std::uint8_t>(content), 0.5));
  const pdf::SharedObject object = pdf::get_object(document, 3, 0);
  const pdf::CosDictionary* resources = object->as_dictionary()->get("Resources")->as_dictionary();
  ASSERT_NE(resources, nullptr) << "stored directly on the page";
  const pdf::CosDictionary* fonts = resources->get("Font")->as_dictionary();
  std::vector<std::string> names;
  for (const auto& e : fonts->entries()) names.push_back(e.key);
  // The inherited F1 stays first; the prefix search finds VNCour.
  EXPECT_EQ(names, (std::vector<std::string>{"F1", "VNHelv", "VNCour"}));
  EXPECT_EQ(pdf::dict_get_name(*fonts->get("VNCour")->as_dictionary(), "BaseFont"), "Courier");
  ASSERT_NE(resources->get("ExtGState"), nullptr);
  // The opacity 0.5 passed above becomes 50 percent, hence this name.
  EXPECT_NE(resources->get("ExtGState")->as_dictionary()->get("VNGS50"), nullptr);
}

// Numbers are compared by value to a limited precision: 2.500001 counts as 2.5, but 2.50001 does
// not. An integer matches the equal real and negative zero matches zero, while the string 3 stays
// distinct from the number 3.
TEST(PlacedContent, FingerprintsIgnoreIntegerAndFifthDecimalDifferences) {
  const auto ops = [](CosObject operand) {
    std::vector<content::ContentOperation> out;
    out.push_back(content::new_content_operation("w", {std::move(operand)}));
    return fingerprint_operations(out);
  };
  EXPECT_EQ(ops(CosObject::integer(3)), ops(CosObject::real(3.0)));
  EXPECT_EQ(ops(CosObject::real(2.5)), ops(CosObject::real(2.500001)));
  EXPECT_EQ(ops(CosObject::real(0.0)), ops(CosObject::real(-0.0)));
  EXPECT_NE(ops(CosObject::real(2.5)), ops(CosObject::real(2.50001)));
  EXPECT_NE(ops(CosObject::integer(3)), ops(CosObject::string("3")));
  // The SHA-256 of nothing.
  const auto empty = fingerprint_operations({});
  EXPECT_EQ(empty[0], 0xe3);
  EXPECT_EQ(empty[31], 0x55);
}

TEST(PlacedContent, PlaceMarkedContentForOtherEdits) {
  auto document = one_page("/Contents 4 0 R", {stream("0 0 9 9 re f")});
  const pdf::ByteBuffer ocr = bytes_of("q BT /VNTimes 9 Tf 3 Tr (a) Tj ET Q");
  auto first = place_marked_content(document, 0, "OCR", ocr);
  ASSERT_TRUE(first);
  // The page is already wrapped by the first call, so the second only appends its stream. The
  // kinds show one pair of wraps followed by two marks.
  ASSERT_TRUE(place_marked_content(document, 0, "OCR", bytes_of("q n Q")));
  EXPECT_EQ(kinds(document), (std::vector<std::string>{"Wrap", "-", "Wrap", "OCR", "OCR"}));
  const pdf::SharedObject object = pdf::get_object(document, 3, 0);
  const pdf::CosDictionary* fonts =
      object->as_dictionary()->get("Resources")->as_dictionary()->get("Font")->as_dictionary();
  EXPECT_NE(fonts->get("VNHelv"), nullptr);
  EXPECT_NE(fonts->get("VNTimes"), nullptr);
  // VNTimes is there because the first content names it. Neither content names VNCour, so it must
  // be absent.
  EXPECT_EQ(fonts->get("VNCour"), nullptr);
  EXPECT_EQ(place_marked_content(document, 1, "OCR", bytes_of("n")).error(), EditError::missing_page(1));

  std::string deep;
  for (int i = 0; i < 10001; ++i) deep += "/P <<>> BDC\n";
  auto refused = one_page("/Contents 4 0 R", {stream(deep)});
  ASSERT_FALSE(place_marked_content(refused, 0, "Redaction", bytes_of("n")));
  // This reads the page's stored dictionary without what it inherits. A Resources entry here would
  // mean that the page had been rewritten before the nesting was checked.
  EXPECT_EQ(pdf::get_object(refused, 3, 0)->as_dictionary()->get("Resources"), nullptr)
      << "refused before any resource is added";
}

TEST(PlacedContent, ElementsThatStandForNothingAreLeftOut) {
  // A Contents naming an object the file does not hold reads as null (as
  // after an update that freed the page's stream): the placed content
  // must not carry that reference into the array it writes.
  struct Case {
    std::string contents;
    std::vector<std::uint32_t> kept;
  };
  // No fixture has an object 9. In the last case Contents refers to object 5, an array, which is
  // read through to its own elements: the missing one is dropped and 4 remains.
  const std::vector<Case> cases = {
      {"/Contents 9 0 R", {}},
      {"/Contents [9 0 R 4 0 R null]", {4}},
      {"/Contents 5 0 R", {4}},  // an array object with a missing element
  };
  for (const Case& c : cases) {
    auto document = one_page(c.contents, {stream("0 0 9 9 re f"), "[9 0 R 4 0 R]"});
    EXPECT_EQ(numbers(contents_of(document)), c.kept) << c.contents;
    ASSERT_TRUE(place_marked_content(document, 0, "OCR", bytes_of("q n Q"))) << c.contents;
    // After placing, this also covers the wraps and the new mark: each entry must lead to a
    // stream.
    for (const CosObject& element : contents_of(document)) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, element);
      ASSERT_TRUE(resolved && resolved->as_stream() != nullptr) << c.contents;
    }
  }
}

// ---- Removing marks -----------------------------------------------------

TEST(RemoveMarks, GivesBackTheContentsAndLeavesOtherPages) {
  // The first stream is balanced, so the wraps go around object 5 only.
  auto document = one_page("/Contents [4 0 R 5 0 R]", {stream("q 0 0 5 5 re f Q"), stream("0 0 9 9 re f")});
  const std::vector<CosObject> before = contents_of(document);
  ASSERT_TRUE(wrap_placed_content(document, page_id, "HeaderFooter", bytes_of("q n Q"), false));
  ASSERT_TRUE(wrap_placed_content(document, page_id, "Background", bytes_of("n"), true));
  const std::uint64_t index = 0;
  // The result is 1 although the two wraps go together with the mark: wraps are not counted. The
  // background stands outside them and stays until its own kind is removed.
  EXPECT_EQ(remove_added_marks(document, std::span(&index, 1), MarkKind::HeaderFooter), 1u);
  EXPECT_EQ(kinds(document), (std::vector<std::string>{"Background", "-", "-"}));
  EXPECT_EQ(remove_added_marks(document, std::span(&index, 1), MarkKind::Background), 1u);
  EXPECT_EQ(numbers(contents_of(document)), numbers(before));

  // Nothing of the kind: the page object is not rewritten.
  const pdf::SharedObject stored = pdf::get_object(document, 3, 0);
  EXPECT_EQ(remove_added_marks(document, std::span(&index, 1), MarkKind::Watermark), 0u);
  EXPECT_EQ(pdf::get_object(document, 3, 0), stored);
}

TEST(RemoveMarks, AWrapStaysWhileAMarkFollowsIt) {
  auto document = one_page("/Contents 4 0 R", {stream("0 0 9 9 re f")});
  ASSERT_TRUE(wrap_placed_content(document, page_id, "HeaderFooter", bytes_of("q n Q"), false));
  ASSERT_TRUE(wrap_placed_content(document, page_id, "PrinterMarks", bytes_of("q n Q"), false));
  const std::uint64_t index = 0;
  // The printer marks still rely on the state that the closing wrap restores, so removing the
  // header and footer leaves both wraps. They go only with the last mark that follows them.
  EXPECT_EQ(remove_added_marks(document, std::span(&index, 1), MarkKind::HeaderFooter), 1u);
  EXPECT_EQ(kinds(document), (std::vector<std::string>{"Wrap", "-", "Wrap", "PrinterMarks"}));
  EXPECT_EQ(remove_added_marks(document, std::span(&index, 1), MarkKind::PrinterMarks), 1u);
  EXPECT_EQ(numbers(contents_of(document)), (std::vector<std::uint32_t>{4}));
}

TEST(RemoveMarks, UnbalancedContentPairsWrapsByPosition) {
  // A Q without its q breaks the page's structure: the wraps are found by
  // position.
  auto document = one_page("/Contents 4 0 R", {stream("Q 0 0 9 9 re f")});
  ASSERT_TRUE(wrap_placed_content(document, page_id, "Watermark", bytes_of("q n Q"), false));
  // Entry 2 is the closing wrap, after the opening wrap and the page's stream. The page's stray Q
  // does not change its data: it still holds its single Q.
  EXPECT_EQ(data_of(document, contents_of(document)[2]), "\nQ %Varnosta\n");
  const std::uint64_t index = 0;
  EXPECT_EQ(remove_added_marks(document, std::span(&index, 1), MarkKind::Watermark), 1u);
  EXPECT_EQ(numbers(contents_of(document)), (std::vector<std::uint32_t>{4}));
}

TEST(RemoveMarks, WrapsAroundContentThatClosesTooMuchGo) {
  // "Q" closes the wrap's q once the page is wrapped, so the analysis finds
  // no wrap pair; the wraps are still paired by position and removed.
  auto document = one_page("/Contents [4 0 R 5 0 R]", {stream("I Q"), stream("q #Q")});
  ASSERT_TRUE(wrap_placed_content(document, page_id, "HeaderFooter", bytes_of("q Q"), false));
  ASSERT_TRUE(wrap_placed_content(document, page_id, "Background", bytes_of("n"), true));
  const std::vector<std::uint64_t> page = {0};
  // Only the contents after both removals are compared: the wraps and both marks must be gone,
  // with streams 4 and 5 kept in their order.
  EXPECT_EQ(remove_added_marks(document, page, MarkKind::HeaderFooter), 1u);
  EXPECT_EQ(remove_added_marks(document, page, MarkKind::Background), 1u);
  EXPECT_EQ(numbers(contents_of(document)), (std::vector<std::uint32_t>{4, 5}));
}

TEST(RemoveMarks, APageOutOfRangeChangesNothing) {
  auto document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
      stream("0 0 9 9 re f"),
      stream("n", "/VNMark /Watermark"),
  }));
  // Index 0 is valid, comes first and has a watermark to remove. Since object 7 is still listed
  // afterwards, the bad index 99 stops the call before that page is written.
  const std::vector<std::uint64_t> indices = {0, 99};
  EXPECT_EQ(remove_added_marks(document, indices, MarkKind::Watermark).error(), EditError::missing_page(99));
  EXPECT_EQ(numbers(page_contents_elements(document, {3, 0})), (std::vector<std::uint32_t>{6, 7}));
}

}  // namespace
}  // namespace varnosta::edit
