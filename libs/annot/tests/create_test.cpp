/*
 * Checks how a NewAnnotation request becomes objects in a PDF document. The tests build a small
 * document in memory, pass a request to create_annotation, and read the stored dictionary back
 * through the page's Annots array. The rectangle rules are tested apart from this, through
 * annotation_rect, which needs no document. Entries are compared by key order, by serialized text
 * or by number, depending on what must be exact. A position returned by create_annotation is an
 * index into Annots, so later checks in a test depend on what was created before them.
 */
#include "annot/comment_access.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/create.hpp"
#include "annot/draw.hpp"
#include "annot/page_comments.hpp"
#include "annot_fixtures.hpp"
#include "pdf/text_string.hpp"
#include "fonts/thai_shaping.hpp"
#include "thai_face.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

// A document of `count` pages of 612 x 792 (objects 3, 4, ...); the first
// page's dictionary gains `first_page_extra`, and `more` objects follow the
// pages.
pdf::CosDocument pages_doc(int count, const std::string& first_page_extra = "",
                           const std::vector<std::string>& more = {}) {
  // Page i is object 3 + i, so the objects in `more` start at 3 + count. In a one-page document
  // the first of them is object 4, which the picture stamps below rely on.
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>"};
  for (int i = 0; i < count; ++i) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + (i == 0 ? first_page_extra : "") +
                     " >>");
  }
  bodies.insert(bodies.end(), more.begin(), more.end());
  return doc(bodies);
}

// A fixed name and date make the results repeatable, so two documents given the same requests can
// be compared object by object.
const NewAnnotationMeta meta{"5f0e6c1a-93b2-4c1d-8a7e-0b9f2d3c4e5f", "D:20240102030405Z"};

NewAnnotation request_of(CommentKind kind) {
  NewAnnotation r;
  r.kind = kind;
  return r;
}

// The dictionary at a position of page 1's Annots.
pdf::CosDictionary listed(const pdf::CosDocument& d, std::uint64_t index, std::uint64_t page = 0) {
  const auto id = page_id_by_index(d, page);
  EXPECT_TRUE(id);
  const auto entries = page_annotation_refs(d, *id);
  // EXPECT is used because ASSERT can't return from a function with a result. The test after it
  // does the actual stopping and gives an empty dictionary, so a wrong index fails the test
  // without reading past the end.
  EXPECT_LT(index, entries.size());
  if (index >= entries.size()) return {};
  const pdf::CosObjectId* ref = entries[index].as_reference();
  EXPECT_NE(ref, nullptr);
  return ref != nullptr ? load_annotation_dict(d, ref->number, ref->generation) : pdf::CosDictionary();
}

// Keeps the order in which the dictionary holds its entries, since that order is itself under
// test.
std::vector<std::string> keys_of(const pdf::CosDictionary& dict) {
  std::vector<std::string> out;
  for (const pdf::DictEntry& e : dict.entries()) out.emplace_back(e.key);
  return out;
}

std::string entry(const pdf::CosDictionary& dict, const char* key) {
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr ? text(*v) : "(absent)";
}

// Decodes the text string, so it suits text that may be stored in another encoding. Unlike entry,
// it also says "(absent)" for a value that is not a string.
std::string decoded(const pdf::CosDictionary& dict, const char* key) {
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr && v->as_string() != nullptr ? pdf::decode_text_string(v->as_string()->bytes) : "(absent)";
}

// The comment's normal appearance: its dictionary with its resources
// resolved, then its content.
std::string serialized_appearance(const pdf::CosDocument& d, const pdf::CosDictionary& comment) {
  // Follows AP, N, Resources and Font, resolving each step because any of them may be a reference.
  // A broken step returns its own marker, so the failure tells where the chain ended.
  const pdf::CosObject* ap = comment.get("AP");
  if (ap == nullptr) return "(no AP)";
  const pdf::SharedObject ap_dict = pdf::resolve_object(d, *ap);
  if (ap_dict->as_dictionary() == nullptr || ap_dict->as_dictionary()->get("N") == nullptr) return "(no N)";
  const pdf::SharedObject n = pdf::resolve_object(d, *ap_dict->as_dictionary()->get("N"));
  if (n->as_stream() == nullptr) return "(no stream)";
  std::string out;
  if (const pdf::CosObject* resources = n->as_stream()->dict.get("Resources")) {
    const pdf::SharedObject r = pdf::resolve_object(d, *resources);
    out += text(*r);
    if (r->as_dictionary() != nullptr && r->as_dictionary()->get("Font") != nullptr) {
      const pdf::SharedObject fonts = pdf::resolve_object(d, *r->as_dictionary()->get("Font"));
      if (fonts->as_dictionary() != nullptr) {
        // The Font dictionary usually holds references, and their text would show object numbers
        // only. Resolving each font puts its BaseFont into the result, which the font test
        // searches for.
        for (const pdf::DictEntry& e : fonts->as_dictionary()->entries()) out += text(*pdf::resolve_object(d, e.value));
      }
    }
  }
  return out + annot_test::content_of(*n->as_stream());
}

// Takes integers as well as reals, as a whole number may be written either way. Items of other
// types are left out, so a size check also notices them.
std::vector<double> numbers(const pdf::CosDictionary& dict, const char* key) {
  std::vector<double> out;
  const pdf::CosObject* v = dict.get(key);
  if (v == nullptr || v->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *v->as_array()) {
    if (const double* r = item.as_real()) out.push_back(*r);
    if (const std::int64_t* i = item.as_integer()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                 const std::string& what) {
  // A different length ends the helper here, before the loop could index past the end of `want`.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

TEST(CreationGeometry, RectanglesAndEveryRefusal) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    NewAnnotation request;
    double width;
    std::optional<Rect> rect;  // none: refused with `refusal`
    const char* refusal;
  };
  std::vector<Case> cases;
  // The fill step is a generic parameter so that each case can pass its own lambda and set only
  // the fields it is about. The width is passed apart from the request because annotation_rect
  // takes it as an argument of its own.
  const auto add = [&](const char* name, CommentKind kind, auto&& fill, double width, std::optional<Rect> rect,
                       const char* refusal = "") {
    NewAnnotation r = request_of(kind);
    fill(r);
    cases.push_back({name, std::move(r), width, rect, refusal});
  };
  // The point is the icon's top left corner and the icon is 20 by 20, so y runs from 700 - 20 =
  // 680 to 700.
  add("note", CommentKind::Note, [](NewAnnotation& r) { r.points = {{100, 700}}; }, 1, Rect{100, 680, 120, 700});
  add("note at infinity", CommentKind::Note, [&](NewAnnotation& r) { r.points = {{inf, 700}}; }, 1, std::nullopt,
      "invalid position");
  add("note without a point", CommentKind::Note, [](NewAnnotation&) {}, 1, std::nullopt, "invalid position");
  // Coordinates have an upper limit: 1e7 is already refused, the same bound the colour check below
  // uses.
  add("attachment at 1e7", CommentKind::FileAttachment, [](NewAnnotation& r) { r.points = {{1e7, 0}}; }, 1,
      std::nullopt, "invalid position");
  // The Rect is the union of both quadrilaterals: x from 5 to 90, y from 2 to 40. The width of 9
  // adds no margin to text markup.
  add("highlight", CommentKind::TextMarkup,
      [](NewAnnotation& r) { r.quads = {{10, 40, 90, 40, 10, 20, 90, 20}, {5, 18, 50, 18, 5, 2, 50, 2}}; }, 9,
      Rect{5, 2, 90, 40});
  add("markup without quads", CommentKind::TextMarkup, [](NewAnnotation&) {}, 1, std::nullopt,
      "invalid text area (no quadrilaterals)");
  // One NaN makes its quadrilateral unusable. It was the only one, so the request is refused as if
  // it had none.
  add("redaction with a NaN", CommentKind::Redact,
      [](NewAnnotation& r) { r.quads = {{10, 40, 90, 40, 10, 20, 90, std::nan("")}}; }, 1, std::nullopt,
      "invalid text area (no quadrilaterals)");
  add("square corners reversed", CommentKind::Rectangle, [](NewAnnotation& r) { r.rect = {100, 50, 0, 0}; }, 2,
      Rect{0, 0, 100, 50});
  // A drawn rectangle of 0.5 is too small, while a picture of the same size is accepted. A picture
  // is refused when a side has no length at all, as in the case with both x at 3.
  add("half-point square", CommentKind::Rectangle, [](NewAnnotation& r) { r.rect = {0, 0, 0.5, 50}; }, 2,
      std::nullopt, "invalid rectangle (too small)");
  add("half-point picture", CommentKind::PictureStamp, [](NewAnnotation& r) { r.rect = {0, 0, 0.5, 50}; }, 0,
      Rect{0, 0, 0.5, 50});
  add("picture on one x", CommentKind::PictureStamp, [](NewAnnotation& r) { r.rect = {3, 0, 3, 50}; }, 0,
      std::nullopt, "invalid rectangle (empty)");
  add("caret too small", CommentKind::InsertedText, [](NewAnnotation& r) { r.rect = {0, 0, 10, 0.2}; }, 1,
      std::nullopt, "invalid caret");
  // The shortest line is 1 long, and that length itself is accepted.
  add("line 0.99 long", CommentKind::Line, [](NewAnnotation& r) { r.points = {{0, 0}, {0.99, 0}}; }, 2,
      std::nullopt, "invalid line (too short)");
  // The margin is the line width but at least 1, so a width of 0 still gives -1 to 2 in x.
  add("line 1 long", CommentKind::Line, [](NewAnnotation& r) { r.points = {{0, 0}, {1, 0}}; }, 0,
      Rect{-1, -1, 2, 1});
  add("line", CommentKind::Line, [](NewAnnotation& r) { r.points = {{0, 0}, {100, 0}}; }, 2,
      Rect{-2, -2, 102, 2});
  // Only the second end has an ending, yet both ends get the margin of 14 instead of 2, since the
  // Rect is widened evenly.
  add("arrow", CommentKind::Line,
      [](NewAnnotation& r) {
        r.points = {{0, 0}, {100, 0}};
        r.line_endings = {0, 4};
      },
      2, Rect{-14, -14, 114, 14});
  add("drawing of empty strokes", CommentKind::Pencil, [](NewAnnotation& r) { r.strokes = {{}, {}}; }, 2,
      std::nullopt, "invalid drawing (no points)");
  // Empty strokes are skipped, and a single point is enough for a drawing: 5 - 2 = 3 and 5 + 2 =
  // 7.
  add("one-point drawing", CommentKind::InkSignature, [](NewAnnotation& r) { r.strokes = {{}, {{5, 5}}}; }, 2,
      Rect{3, 3, 7, 7});
  add("two-vertex polygon", CommentKind::Polygon, [](NewAnnotation& r) { r.points = {{0, 0}, {10, 10}}; }, 1,
      std::nullopt, "invalid polygon (it needs three points)");
  // Three points are not enough when they share one y. The shape has no height and is refused with
  // the same message as two points.
  add("flat polygon", CommentKind::Polygon, [](NewAnnotation& r) { r.points = {{0, 5}, {10, 5}, {20, 5}}; }, 1,
      std::nullopt, "invalid polygon (it needs three points)");
  // The bulges of a cloud reach past its corners, so the margin at width 1 is 12.75 rather than 1.
  add("cloud", CommentKind::Polygon,
      [](NewAnnotation& r) {
        r.points = {{0, 0}, {100, 0}, {100, 50}};
        r.cloud = true;
      },
      1, Rect{-12.75, -12.75, 112.75, 62.75});
  // The distance is hypot(0.3, 0.4) = 0.5, below the minimum of 1 that the next case just meets.
  add("connected lines 0.5 apart", CommentKind::ConnectedLines,
      [](NewAnnotation& r) { r.points = {{0, 0}, {0.3, 0.4}}; }, 1, std::nullopt,
      "invalid connected lines (they need two points)");
  add("connected lines 1 apart", CommentKind::ConnectedLines, [](NewAnnotation& r) { r.points = {{0, 0}, {1, 0}}; },
      0, Rect{-1, -1, 2, 1});
  // The last point is where the arrow goes. Its margin of 10.5 sets the left and bottom (9.5 and
  // 49.5), while the box itself reaches further right and up and gets no margin there.
  add("callout", CommentKind::Callout,
      [](NewAnnotation& r) {
        r.rect = {100, 100, 200, 150};
        r.points = {{80, 125}, {20, 60}};
      },
      1, Rect{20 - 10.5, 60 - 10.5, 200, 150});
  add("callout without an arrow point", CommentKind::Callout,
      [](NewAnnotation& r) {
        r.rect = {100, 100, 200, 150};
        r.points = {{80, 125}};
      },
      1, std::nullopt, "invalid callout");
  for (const Case& c : cases) {
    const auto got = annotation_rect(c.request, c.width);
    if (c.rect) {
      // ASSERT stops before the result is dereferenced. The case name is in each message because a
      // failure in the loop would otherwise not tell which row it was.
      ASSERT_TRUE(got) << c.name << ": " << got.error().text();
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], (*c.rect)[i], 1e-9) << c.name << " [" << i << "]";
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), c.refusal) << c.name;
    }
  }
}

// The entries of each kind in the order they are written, after the base
// entries and Subj (and the appearance, and a note's pop-up, at the end).
TEST(CreateAnnotation, KindEntriesInTheirOrder) {
  const std::vector<std::string> base = {"Type", "Subtype", "Rect", "Contents", "T", "M", "CreationDate", "NM", "P",
                                         "F", "Subj"};
  struct Case {
    const char* name;
    NewAnnotation request;
    std::vector<std::string> keys;
  };
  std::vector<Case> cases;
  // Author and contents are set for each case because T is written only for a request with an
  // author. The base list, which contains T, would not match without it.
  const auto add = [&](const char* name, CommentKind kind, auto&& fill, std::vector<std::string> keys) {
    NewAnnotation r = request_of(kind);
    r.author = "Ana";
    r.contents = "text";
    fill(r);
    cases.push_back({name, std::move(r), std::move(keys)});
  };
  const Rect box{100, 100, 300, 200};
  add("note", CommentKind::Note, [](NewAnnotation& r) { r.points = {{100, 700}}; }, {"C", "Name", "Open", "AP", "Popup"});
  add("underline", CommentKind::TextMarkup,
      [](NewAnnotation& r) {
        r.markup_style = MarkupStyle::Underline;
        r.quads = {{10, 40, 90, 40, 10, 20, 90, 20}};
      },
      {"C", "QuadPoints", "AP"});
  // A square writes its line colour as C and its fill as IC. A text box differs: its text colour
  // goes into DA, and the C in its list comes with the fill it is given. The callout below has no
  // fill and no C.
  add("square", CommentKind::Rectangle,
      [&](NewAnnotation& r) {
        r.rect = box;
        r.fill = Colour{0, 1, 0};
      },
      {"C", "IC", "BS", "AP"});
  add("oval", CommentKind::Oval, [&](NewAnnotation& r) { r.rect = box; }, {"C", "BS", "AP"});
  add("line", CommentKind::Line,
      [](NewAnnotation& r) {
        r.points = {{10, 10}, {200, 10}};
        r.line_endings = {4, 0};
      },
      {"C", "L", "LE", "BS", "AP"});
  add("freehand highlight", CommentKind::FreehandHighlight, [](NewAnnotation& r) { r.strokes = {{{10, 10}, {50, 60}}}; },
      {"CA", "C", "InkList", "IT", "BS", "AP"});
  add("pencil", CommentKind::Pencil, [](NewAnnotation& r) { r.strokes = {{{10, 10}, {50, 60}, {90, 10}}}; },
      {"C", "InkList", "BS", "AP"});
  // The border shape adds VNBorderShape and RD, the distance between the Rect and the text box
  // inside it. With shape 0 neither is expected, as the typewriter case shows.
  add("text box", CommentKind::TextBox,
      [&](NewAnnotation& r) {
        r.rect = box;
        r.fill = Colour{1, 1, 0.8};
        r.border_shape = 1;
      },
      {"DA", "Q", "C", "BS", "DS", "RC", "VNBorderShape", "RD", "AP"});
  add("typewriter", CommentKind::Typewriter, [&](NewAnnotation& r) { r.rect = box; },
      {"IT", "DA", "Q", "BS", "DS", "RC", "VNFillSign", "AP"});
  add("cross", CommentKind::FillSignMark,
      [](NewAnnotation& r) {
        r.rect = {10, 10, 30, 30};
        r.fill_sign_mark = FillSignMark::Cross;
      },
      {"C", "Name", "BS", "VNFillSign", "AP"});
  add("drawn signature", CommentKind::InkSignature, [](NewAnnotation& r) { r.strokes = {{{10, 10}, {50, 60}}}; },
      {"C", "InkList", "BS", "VNFillSign", "AP"});
  add("standard stamp", CommentKind::StandardStamp,
      [&](NewAnnotation& r) {
        r.rect = box;
        r.by_line = " Ana ";
      },
      {"C", "Name", "VNStamp", "VNByLine", "AP"});
  add("typed signature", CommentKind::TypedSignature,
      [&](NewAnnotation& r) {
        r.rect = box;
        r.strokes = {{{0, 0}, {0.3, 0}, {0.3, 1}}, {{0.5, 0}, {0.6, 1}}};
      },
      {"C", "Name", "VNOutline", "VNFillSign", "AP"});
  // IC is listed although no fill is set, as a redaction gets a fill by default. OverlayText, DA,
  // Q and Repeat come with the overlay text and its repeat flag.
  add("redaction", CommentKind::Redact,
      [](NewAnnotation& r) {
        r.quads = {{10, 40, 90, 40, 10, 20, 90, 20}};
        r.overlay_text = "X";
        r.overlay_style.repeat = true;
      },
      {"C", "IC", "QuadPoints", "OverlayText", "DA", "Q", "Repeat", "AP"});
  add("cloud", CommentKind::Polygon,
      [](NewAnnotation& r) {
        r.points = {{10, 10}, {100, 10}, {60, 90}};
        r.cloud = true;
        r.fill = Colour{1, 0, 0};
      },
      {"C", "IC", "Vertices", "IT", "BE", "BS", "AP"});
  add("connected lines", CommentKind::ConnectedLines,
      [](NewAnnotation& r) {
        r.points = {{10, 10}, {100, 10}, {60, 90}};
        r.line_endings = {0, 5};
      },
      {"C", "Vertices", "LE", "BS", "AP"});
  add("callout", CommentKind::Callout,
      [&](NewAnnotation& r) {
        r.rect = box;
        r.points = {{80, 150}, {20, 60}};
      },
      {"IT", "CL", "LE", "RD", "DA", "Q", "BS", "DS", "RC", "AP"});
  add("caret", CommentKind::InsertedText, [](NewAnnotation& r) { r.rect = {10, 10, 20, 25}; }, {"C", "Sy", "AP"});
  add("attachment", CommentKind::FileAttachment,
      [](NewAnnotation& r) {
        r.points = {{300, 300}};
        r.file_name = "a.txt";
      },
      {"C", "Name", "FS", "AP"});
  for (const Case& c : cases) {
    // Each case gets a new document, so the comment is at index 0 whatever ran before it. The
    // comparison is of whole lists: a missing, extra or misplaced key fails alike.
    pdf::CosDocument d = pages_doc(1);
    const auto index = create_annotation(d, c.request, meta);
    ASSERT_TRUE(index) << c.name << ": " << index.error().text();
    EXPECT_EQ(*index, 0u) << c.name;
    std::vector<std::string> want = base;
    want.insert(want.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(keys_of(listed(d, 0)), want) << c.name;
  }
}

TEST(CreateAnnotation, BaseEntriesPageAndStyleChecks) {
  pdf::CosDocument d = pages_doc(5, "/Annots [6 0 R 7 0 R 8 0 R]",
                                 {"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>",
                                  "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>",
                                  "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"});
  // Pages are counted from 0 in the request and from 1 in the message, so page 5 of a five-page
  // document is reported as page 6.
  NewAnnotation note = request_of(CommentKind::Note);
  note.points = {{100, 700}};
  note.page = 5;
  EXPECT_EQ(create_annotation(d, note, meta).error().text(), "page 6 does not exist");
  note.page = 0;
  // The check refuses 1e7 and accepts 9999999. An accepted component is then clamped, which is why
  // C reads [0 1 0] further down.
  note.colour = Colour{0, 10000000, 0};
  EXPECT_EQ(create_annotation(d, note, meta).error().text(), "invalid style");
  note.colour = Colour{0, 9999999, 0};
  // The first pass has a NaN width, the second no width at all. In the second the infinite fill is
  // the only thing wrong, so it has to be refused by itself.
  for (const auto& bad : {std::optional<double>(std::nan("")), std::optional<double>()}) {
    NewAnnotation r = note;
    r.width = bad;
    r.fill = Colour{0, std::numeric_limits<double>::infinity(), 0};
    EXPECT_EQ(create_annotation(d, r, meta).error().text(), "invalid style");
  }
  NewAnnotation r = note;
  r.fill_opacity = std::nan("");
  EXPECT_EQ(create_annotation(d, r, meta).error().text(), "invalid opacity");

  // Three entries already: the note is the fourth, its pop-up the fifth.
  const auto index = create_annotation(d, note, meta);
  ASSERT_TRUE(index) << index.error().text();
  // Index 3 also shows that none of the refused requests above left an entry in the list.
  EXPECT_EQ(*index, 3u);
  const pdf::CosDictionary n = listed(d, 3);
  EXPECT_EQ(entry(n, "C"), "[0 1 0]");
  EXPECT_EQ(entry(n, "Rect"), "[100 680 120 700]");
  EXPECT_EQ(entry(n, "Contents"), "()");
  EXPECT_EQ(n.get("T"), nullptr);
  EXPECT_EQ(entry(n, "P"), "3 0 R");
  // 28 is Print (4) plus NoZoom (8) plus NoRotate (16), which keeps the icon's size and direction
  // on screen.
  EXPECT_EQ(entry(n, "F"), "28");
  EXPECT_EQ(entry(n, "Name"), "/Comment");
  EXPECT_EQ(entry(n, "M"), "(D:20240102030405Z)");
  EXPECT_EQ(entry(n, "CreationDate"), "(D:20240102030405Z)");
  EXPECT_EQ(decoded(n, "NM"), meta.name);
  EXPECT_EQ(decoded(n, "Subj"), "Sticky Note");
  const pdf::CosDictionary popup = listed(d, 4);
  EXPECT_EQ(entry(popup, "Subtype"), "/Popup");
  // The pop-up starts 10 to the right of the note, 120 + 10 = 130, and hangs from the note's top:
  // 200 wide and 120 high, so 700 - 120 = 580.
  EXPECT_EQ(entry(popup, "Rect"), "[130 580 330 700]");
  EXPECT_EQ(entry(popup, "Open"), "false");
  EXPECT_EQ(entry(popup, "F"), "28");
  const auto refs = page_annotation_refs(d, *page_id_by_index(d, 0));
  ASSERT_EQ(refs.size(), 5u);
  // The two are linked both ways, and both links are compared with the references in Annots, not
  // with object numbers, which the test does not fix.
  EXPECT_EQ(text(*n.get("Popup")), text(refs[4]));
  EXPECT_EQ(text(*popup.get("Parent")), text(refs[3]));

  // An icon number past the table writes Note; no meta writes no NM, M or
  // CreationDate.
  NewAnnotation other = note;
  other.note_icon = 40;
  other.author = "Zoë";
  ASSERT_TRUE(create_annotation(d, other, NewAnnotationMeta{}));
  // The first note and its pop-up took 3 and 4, so this note is at 5.
  const pdf::CosDictionary o = listed(d, 5);
  EXPECT_EQ(entry(o, "Name"), "/Note");
  EXPECT_EQ(o.get("NM"), nullptr);
  EXPECT_EQ(o.get("M"), nullptr);
  EXPECT_EQ(decoded(o, "T"), "Zoë");
}

TEST(CreateAnnotation, OpacityEntries) {
  // An entry is written only where reading would otherwise give another value. A stroke of 1 and a
  // fill equal to the stroke are left out, but a text opacity of 1 is written when the fill is
  // 0.25, as it would fall back to that. Values are clamped first: 7 becomes 1 and vanishes, -2
  // becomes 0 and is written.
  const struct {
    double opacity;
    std::optional<double> fill, text;
    const char *ca_stroke, *ca_fill, *text_opacity;
  } cases[] = {
      {1, std::nullopt, std::nullopt, "(absent)", "(absent)", "(absent)"},
      {0.5, 0.5, std::nullopt, "0.5", "(absent)", "(absent)"},
      {0.5, 0.25, 1, "0.5", "0.25", "1"},
      {7, -2, std::nullopt, "(absent)", "0", "(absent)"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument d = pages_doc(1);
    NewAnnotation r = request_of(CommentKind::Rectangle);
    r.rect = {0, 0, 50, 50};
    r.opacity = c.opacity;
    r.fill_opacity = c.fill;
    r.text_opacity = c.text;
    ASSERT_TRUE(create_annotation(d, r, meta));
    const pdf::CosDictionary a = listed(d, 0);
    EXPECT_EQ(entry(a, "CA"), c.ca_stroke) << c.opacity;
    EXPECT_EQ(entry(a, "ca"), c.ca_fill) << c.opacity;
    EXPECT_EQ(entry(a, "VNTextOpacity"), c.text_opacity) << c.opacity;
  }
}

TEST(CreateAnnotation, TextEntriesRedactionStampsAttachmentsAndCallouts) {
  // Font sizes, faces and the border part of DA; the face is written into
  // DS and RC too, and the appearance draws with it.
  const struct {
    double size;
    std::optional<Colour> border;
    std::uint8_t font;
    const char* da;
    const char* ds;
    const char* base_font;
  } sizes[] = {
      {0, std::nullopt, 0, "1 0 0 rg /Helv 12 Tf", "font: Helvetica 12pt; text-align:left; color:#FF0000", "Helvetica"},
      {500, std::nullopt, 0, "1 0 0 rg /Helv 400 Tf", "font: Helvetica 400pt; text-align:left; color:#FF0000", "Helvetica"},
      {0.5, std::nullopt, 0, "1 0 0 rg /Helv 1 Tf", "font: Helvetica 1pt; text-align:left; color:#FF0000", "Helvetica"},
      {12, Colour{0, 0, 0}, 0, "1 0 0 rg 0 0 0 RG /Helv 12 Tf", "font: Helvetica 12pt; text-align:left; color:#FF0000",
       "Helvetica"},
      {14, std::nullopt, 5, "1 0 0 rg /TiBo 14 Tf", "font: bold Times 14pt; text-align:left; color:#FF0000", "Times-Bold"},
      {10, std::nullopt, 10, "1 0 0 rg /CoOb 10 Tf", "font: italic Courier 10pt; text-align:left; color:#FF0000",
       "Courier-Oblique"},
      {12, std::nullopt, 3, "1 0 0 rg /HeBO 12 Tf", "font: italic bold Helvetica 12pt; text-align:left; color:#FF0000",
       "Helvetica-BoldOblique"},
      {12, std::nullopt, 200, "1 0 0 rg /Helv 12 Tf", "font: Helvetica 12pt; text-align:left; color:#FF0000", "Helvetica"},
  };
  for (const auto& s : sizes) {
    pdf::CosDocument d = pages_doc(1);
    NewAnnotation r = request_of(CommentKind::TextBox);
    r.rect = {100, 100, 300, 200};
    r.colour = Colour{1, 0, 0};
    r.font_size = s.size;
    r.border_colour = s.border;
    r.font = s.font;
    r.contents = "Texto";
    ASSERT_TRUE(create_annotation(d, r, meta));
    const pdf::CosDictionary a = listed(d, 0);
    EXPECT_EQ(decoded(a, "DA"), s.da);
    EXPECT_EQ(decoded(a, "DS"), s.ds);
    // Takes the name up to the hyphen: Times-Bold gives Times. Helvetica has no hyphen, so find
    // returns npos and substr keeps the whole name.
    const std::string family(std::string_view(s.base_font).substr(0, std::string_view(s.base_font).find('-')));
    EXPECT_NE(decoded(a, "RC").find("font-family:" + family), std::string::npos) << decoded(a, "RC");
    EXPECT_NE(serialized_appearance(d, a).find(std::string("/BaseFont /") + s.base_font), std::string::npos) << s.da;
  }

  // The quarter turn matters to the stamps below, which record it. The form is object 4 and serves
  // as the picture. The document is shared by the rest of the test, so indexes keep counting up.
  pdf::CosDocument d = pages_doc(1, "/Rotate 90", {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] >>"});
  NewAnnotation redact = request_of(CommentKind::Redact);
  redact.quads = {{10, 40, 90, 40, 10, 20, 90, 20}};
  ASSERT_TRUE(create_annotation(d, redact, meta));
  EXPECT_EQ(entry(listed(d, 0), "IC"), "[0 0 0]");
  // Without overlay text there is nothing to set in type, so DA is left out while the black fill
  // is still written.
  EXPECT_EQ(listed(d, 0).get("DA"), nullptr);
  redact.overlay_text = "X";
  redact.overlay_style = {0, {0, 0, 1}, 7, 2, false};
  ASSERT_TRUE(create_annotation(d, redact, meta));
  // A size of 0 stays in a redaction's DA, where PDF takes it as fit to the area. For a text box,
  // 0 was turned into 12.
  EXPECT_EQ(decoded(listed(d, 1), "DA"), "0 0 1 rg /Cour 0 Tf");
  EXPECT_EQ(entry(listed(d, 1), "Q"), "2");
  EXPECT_EQ(listed(d, 1).get("Repeat"), nullptr);
  redact.overlay_text = "中";
  const auto undrawable = create_annotation(d, redact, meta);
  ASSERT_FALSE(undrawable);
  // A character the fonts lack refuses the whole request, and the message names it both as a
  // character and by its code.
  EXPECT_NE(undrawable.error().text().find("the standard fonts can't draw \"中\" (U+4E2D)"), std::string::npos)
      << undrawable.error().text();

  // Picture stamps: the Name from the label's letters and digits, the
  // rotation and the fill-and-sign flag.
  const struct {
    const char* label;
    bool is_image;
    std::optional<std::string> by_line;
    const char *name, *rotate, *fill_sign, *by_line_written;
  } pictures[] = {
      {"My Logo 2!", false, std::nullopt, "/VNCustomMyLogo2", "(absent)", "(absent)", "(absent)"},
      {"Assinatura ção", false, std::nullopt, "/VNCustomAssinaturao", "(absent)", "(absent)", "(absent)"},
      {"Signature", true, std::nullopt, "/VNCustomSignature", "90", "true", "(absent)"},
      {"Signature", false, std::nullopt, "/VNCustomSignature", "(absent)", "(absent)", "(absent)"},
      {"Signature", false, "  Ana  ", "/VNCustomSignature", "90", "(absent)", "Ana"},
      {"Logo", true, "   ", "/VNCustomLogo", "(absent)", "(absent)", "(absent)"},
  };
  for (const auto& p : pictures) {
    NewAnnotation r = request_of(CommentKind::PictureStamp);
    r.rect = {100, 100, 200, 150};
    r.label = p.label;
    r.is_image = p.is_image;
    r.by_line = p.by_line;
    r.picture = {4, 0};
    r.picture_size = {100, 50};
    const auto index = create_annotation(d, r, meta);
    ASSERT_TRUE(index) << index.error().text();
    // The returned index is used rather than a fixed one, since each picture is added after the
    // comments already on the page.
    const pdf::CosDictionary a = listed(d, *index);
    EXPECT_EQ(entry(a, "Name"), p.name) << p.label;
    EXPECT_EQ(entry(a, "VNPictureRotate"), p.rotate) << p.label;
    EXPECT_EQ(entry(a, "VNFillSign"), p.fill_sign) << p.label;
    EXPECT_EQ(a.get("C"), nullptr);
    EXPECT_EQ(a.get("BS"), nullptr);
    EXPECT_EQ(decoded(a, "VNByLine"), p.by_line_written) << p.label;
  }

  // A standard stamp on the turned page keeps its By line untrimmed.
  NewAnnotation stamp = request_of(CommentKind::StandardStamp);
  stamp.rect = {100, 100, 300, 160};
  stamp.stamp = 13;
  stamp.by_line = " Ana ";
  const auto stamped = create_annotation(d, stamp, meta);
  ASSERT_TRUE(stamped);
  EXPECT_EQ(decoded(listed(d, *stamped), "VNByLine"), " Ana ");
  // The 90 is the page's own Rotate, recorded so that the stamp can be drawn upright for the
  // reader.
  EXPECT_EQ(entry(listed(d, *stamped), "VNStampRotate"), "90");
  EXPECT_EQ(decoded(listed(d, *stamped), "Subj"), "Sign Here");
  // Stamps are numbered from 0, so 21 is the last valid one and 22 is the first refused.
  stamp.stamp = 22;
  EXPECT_EQ(create_annotation(d, stamp, meta).error().text(), "invalid stamp (there are 22 standard stamps)");

  // The attachment's name is trimmed, and is its Contents when it has none.
  NewAnnotation file = request_of(CommentKind::FileAttachment);
  file.points = {{300, 300}};
  file.file_name = "   ";
  EXPECT_EQ(create_annotation(d, file, meta).error().text(), "the attached file needs a name");
  file.file_name = "  report.pdf ";
  // The contents are held through a shared pointer to constant bytes, so copying the request for
  // the cases below does not copy the file.
  file.file_contents = std::make_shared<const pdf::ByteBuffer>(pdf::ByteBuffer{'a', 'b', 'c'});
  file.attachment_icon = 1;
  const auto attached = create_annotation(d, file, meta);
  ASSERT_TRUE(attached);
  const pdf::CosDictionary a = listed(d, *attached);
  EXPECT_EQ(decoded(a, "Contents"), "report.pdf");
  EXPECT_EQ(entry(a, "Name"), "/Paperclip");
  EXPECT_EQ(entry(a, "F"), "28");
  const pdf::CosObjectId spec = *pdf::dict_get_reference(a, "FS");
  const pdf::CosDictionary filespec = load_annotation_dict(d, spec.number, spec.generation);
  EXPECT_EQ(decoded(filespec, "F"), "report.pdf");
  EXPECT_EQ(decoded(filespec, "UF"), "report.pdf");
  // Only the file's own name: folders before it would choose where a reader
  // saves it; a name that is only folders is no name.
  const char* named[][2] = {{"../../etc/cron.d/job", "job"}, {"C:\\Users\\ana\\..\\nota.txt", "nota.txt"},
                            {"/tmp/ x.pdf ", "x.pdf"}, {"a/b/", ""}, {"../..", ""}};
  for (const auto& [given, kept] : named) {
    NewAnnotation other = file;
    other.file_name = given;
    const auto made = create_annotation(d, other, meta);
    // An empty expected name marks a refusal. The loop goes on from here because there is no index
    // to look up.
    if (*kept == '\0') {
      EXPECT_EQ(made.error().text(), "the attached file needs a name") << given;
      continue;
    }
    ASSERT_TRUE(made) << given;
    const pdf::CosObjectId id = *pdf::dict_get_reference(listed(d, *made), "FS");
    const pdf::CosDictionary its = load_annotation_dict(d, id.number, id.generation);
    // F and UF are both compared, because a reader may use either one for the file name.
    EXPECT_EQ(decoded(its, "F"), kept);
    EXPECT_EQ(decoded(its, "UF"), kept);
    EXPECT_EQ(decoded(listed(d, *made), "Contents"), kept);
  }
  // Back to report.pdf: EF holds F, a reference to the stream with the data. Its Size is the 3
  // bytes of "abc" and its ModDate comes from the meta date.
  const pdf::CosObject* ef = filespec.get("EF");
  ASSERT_NE(ef, nullptr);
  const pdf::CosObjectId data = *ef->as_dictionary()->get("F")->as_reference();
  const pdf::SharedObject stream = pdf::get_object(d, data.number, data.generation);
  ASSERT_NE(stream->as_stream(), nullptr);
  EXPECT_EQ(annot_test::content_of(*stream->as_stream()), "abc");
  EXPECT_EQ(text(*stream->as_stream()->dict.get("Params")), annot_test::canonical("<< /Size 3 /ModDate (D:20240102030405Z) >>"));

  // The callout's line ends at the middle of the box side facing the knee.
  NewAnnotation callout = request_of(CommentKind::Callout);
  callout.rect = {100, 100, 200, 150};
  callout.points = {{80, 130}, {20, 60}};
  callout.arrow_ending = 4;
  callout.width = 1;
  const auto called = create_annotation(d, callout, meta);
  ASSERT_TRUE(called);
  const pdf::CosDictionary c = listed(d, *called);
  // The order is arrow point, knee, box. The knee at x 80 is left of the box, so the line ends at
  // x 100 and at the middle of that side, (100 + 150) / 2 = 125, not at the knee's 130.
  expect_near(numbers(c, "CL"), {20, 60, 80, 130, 100, 125}, 1e-9, "CL");
  EXPECT_EQ(entry(c, "LE"), "/OpenArrow");
  // RD is the gap between Rect and box. The arrow's margin puts the Rect's corner at 9.5, 49.5, so
  // the gaps are 100 - 9.5 = 90.5 and 100 - 49.5 = 50.5. Right and top coincide.
  expect_near(numbers(c, "RD"), {90.5, 50.5, 0, 0}, 1e-9, "RD");
  EXPECT_EQ(entry(c, "IT"), "/FreeTextCallout");
}

// A redaction mark its caller applies at once may go without its
// appearance: the mark is the only object it adds, its entries are the
// drawn one's but AP. No other comment may.
TEST(CreateAnnotation, OnlyARedactionMarkGoesWithoutItsAppearance) {
  pdf::CosDocument d = pages_doc(1);
  // The page list is read once and passed to each call, which is possible because adding a comment
  // does not change the pages.
  const auto pages = list_pages_in_order(d);
  ASSERT_TRUE(pages);
  NewAnnotation redact = request_of(CommentKind::Redact);
  redact.quads = {{10, 40, 90, 40, 10, 20, 90, 20}};
  // The count before the first mark is kept as the base. The drawn mark adds two objects, itself
  // and its appearance, and the bare one adds one, so the counts are base, base + 2 and base + 3.
  std::vector<std::size_t> objects{pdf::list_object_numbers(d).size()};
  for (const NewAppearance appearance : {NewAppearance::Drawn, NewAppearance::NoneForMarkApplied}) {
    ASSERT_TRUE(create_annotation(d, redact, meta, *pages, appearance));
    objects.push_back(pdf::list_object_numbers(d).size());
  }
  EXPECT_EQ(objects, (std::vector<std::size_t>{objects[0], objects[0] + 2, objects[0] + 3}));
  pdf::CosDictionary drawn = listed(d, 0);
  const pdf::CosDictionary bare = listed(d, 1);
  EXPECT_NE(drawn.get("AP"), nullptr);
  EXPECT_EQ(bare.get("AP"), nullptr);
  // Works on the copy returned by listed, not on the document. With AP removed and the same meta
  // for both marks, the two dictionaries must be equal in full.
  pdf::dict_remove(drawn, "AP");
  EXPECT_TRUE(pdf::object_eq(pdf::CosObject::dictionary(drawn), pdf::CosObject::dictionary(bare)));

  for (const CommentKind kind : {CommentKind::Note, CommentKind::TextMarkup, CommentKind::Rectangle}) {
    NewAnnotation other = request_of(kind);
    // Rect and quads are both filled in so that the markup and the rectangle have valid geometry.
    // The note has no point, and still gets this message instead of "invalid position", so the
    // appearance check comes before the geometry.
    other.rect = {100, 100, 200, 200};
    other.quads = {{100, 200, 200, 200, 100, 100, 200, 100}};
    const auto refused = create_annotation(d, other, meta, *pages, NewAppearance::NoneForMarkApplied);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "only a redaction mark can be created without its appearance");
  }
  // Compared with the count after the last mark: a refused comment must not leave an unused object
  // behind.
  EXPECT_EQ(pdf::list_object_numbers(d).size(), objects.back());
}

TEST(CreateAnnotation, ThaiTextBoxGrowsWhereItsTextEnds) {
  const annot_test::ThaiFace face;
  TOLVANESK_REQUIRE(face.present(), "Noto Sans Thai (fonts-noto-core)");
  const std::string thai = "สวัสดีครับ ภาษาไทย สวัสดีครับ ภาษาไทย สวัสดีครับ ภาษาไทย";
  // The box is 60 by 40, too small for the text. It grows towards the end of the text as the
  // reader sees it: downwards on an upright page, and to the left in page coordinates when the
  // page is turned by 270. The sides that must stay are compared exactly.
  for (const int rotation : {0, 270}) {
    pdf::CosDocument d = pages_doc(1, "/Rotate " + std::to_string(rotation));
    NewAnnotation r = request_of(CommentKind::TextBox);
    r.rect = {100, 100, 160, 140};
    r.contents = thai;
    const auto index = create_annotation(d, r, meta);
    ASSERT_TRUE(index) << index.error().text();
    const std::vector<double> rect = numbers(listed(d, 0), "Rect");
    ASSERT_EQ(rect.size(), 4u);
    if (rotation == 0) {
      EXPECT_LT(rect[1], 100) << "the box grows downwards";
      EXPECT_EQ(rect[0], 100);
      EXPECT_EQ(rect[3], 140);
    } else {
      EXPECT_LT(rect[0], 100) << "the box grows to the left";
      EXPECT_EQ(rect[2], 160);
      EXPECT_EQ(rect[1], 100);
      // The rotation is stored with the comment because its text has to be laid out along the
      // turned page.
      EXPECT_EQ(entry(listed(d, 0), "VNTextRotate"), "270");
    }
  }
}

TEST(CreateAnnotation, ThaiTextWithoutAThaiFaceIsRefused) {
  pdf::CosDocument d = pages_doc(1);
  NewAnnotation r = request_of(CommentKind::TextBox);
  r.rect = {100, 100, 300, 200};
  r.contents = "สวัสดี";
  {
    // The block limits how long the face is switched off. Restore turns it on again at the closing
    // brace, before the second attempt below, and also if an ASSERT leaves early.
    varnosta::fonts::set_font_checkout_for_testing(false);
    struct Restore {
      ~Restore() { varnosta::fonts::set_font_checkout_for_testing(true); }
    } restore;
    const std::optional<std::string> message = varnosta::fonts::check_thai_text(r.contents);
    ASSERT_TRUE(message) << "a build without the font checkout has no Thai face";
    const auto made = create_annotation(d, r, meta);
    ASSERT_FALSE(made);
    // The refusal passes on the message of check_thai_text unchanged, so it is compared with that
    // and not with a fixed text.
    EXPECT_EQ(made.error().text(), *message);
  }
  // The build's own Thai face draws it.
  if (!varnosta::fonts::build_has_font_checkout()) GTEST_SKIP() << "built without the Thai face";
  const auto made = create_annotation(d, r, meta);
  ASSERT_TRUE(made) << made.error().text();
}

TEST(CreateAnnotation, SharedAnnotsArrayAndPageGeometry) {
  // Two pages list one Annots array: a comment made on the second page
  // leaves the first page's list as it was.
  pdf::CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 5 0 R >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 5 0 R >>",
                            "[6 0 R]", "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>"});
  // The comment goes on the second page, object 4. Both pages refer to array object 5, so
  // appending to that object in place would add the squiggle to the first page too.
  NewAnnotation squiggle = request_of(CommentKind::TextMarkup);
  squiggle.page = 1;
  squiggle.markup_style = MarkupStyle::Squiggly;
  // The quadrilateral is only 4 by 4, small enough that a wave with a fixed height would reach
  // outside it.
  squiggle.quads = {{100, 104, 104, 104, 100, 100, 104, 100}};
  const auto index = create_annotation(d, squiggle, meta);
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(*index, 1u);
  EXPECT_EQ(page_annotation_refs(d, {3, 0}).size(), 1u);
  EXPECT_EQ(page_annotation_refs(d, {4, 0}).size(), 2u);
  // The squiggle's geometry fits the box of its quadrilateral, so the
  // appearance drawn with the page's box keeps that Rect exactly.
  EXPECT_EQ(numbers(listed(d, 1, 1), "Rect"), (std::vector<double>{100, 100, 104, 104}));
}

// Every object of the document, numbered, as text.
std::string objects_text(const pdf::CosDocument& d) {
  // Puts the number before each object, so a difference in numbering shows up as well as one in
  // content. Objects are read with generation 0, the one used throughout these fixtures.
  std::string out;
  for (const std::uint32_t n : pdf::list_object_numbers(d)) {
    out += std::to_string(n) + ": " + text(*pdf::get_object(d, n, 0)) + "\n";
  }
  return out;
}

// A run of new comments that keeps what it read writes every list where
// comments made each on its own write it: into the page's own array object,
// or into a direct array of its own while another page lists the same
// object, and, once the other page took its own, into the object again;
// Apple Markup's copies dropped, the comments added later as well.
TEST(CreateAnnotation, ARunOfCommentsWritesWhatCommentsMadeEachOnItsOwnWrite) {
  const auto page = [](std::string annots) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + annots + " >>";
  };
  // `bodies` are the objects of the document from number 1 on. `marks` lists the page position for
  // each new comment in turn, so the order in which pages are visited is part of the case.
  struct Case {
    const char* name;
    std::vector<std::string> bodies;
    std::vector<std::uint64_t> marks;
  };
  // Take the array listed by two pages, with marks 0, 1, 1, 0. The first mark finds page 1 using
  // object 5 too, so page 0 gets a direct array of its own. Object 5 then belongs to page 1 alone,
  // and the next two marks go into it. A run that remembered object 5 as shared would write them
  // elsewhere. Where the tree lists a page twice, positions 0 and 1 are the same object 3, which
  // must not count as sharing.
  const std::vector<Case> cases = {
      {"arrays of their own",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        page("/Annots 6 0 R"), page("/Annots 7 0 R"), page("/Annots [8 0 R]"), "[]", "[8 0 R]",
        "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"},
       {0, 1, 2, 0, 1}},
      {"comments with Apple Markup's copy",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page("/Annots [5 0 R 6 0 R]"), page("/Annots [6 0 R]"),
        "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AAPL:AKExtras << /X 1 >> >>",
        "<< /Type /Annot /Subtype /Circle /Rect [0 0 9 9] /AAPL:AKExtras << /X 2 >> >>"},
       {0, 1, 0, 1, 0}},
      {"one array listed by two pages",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page("/Annots 5 0 R"), page("/Annots 5 0 R"), "[6 0 R]",
        "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"},
       {0, 1, 1, 0}},
      {"one array listed by three pages",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        page("/Annots 6 0 R"), page("/Annots 6 0 R"), page("/Annots 6 0 R"), "[]"},
       {1, 0, 2, 2, 1}},
      {"a page the tree lists twice",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
        page("/Annots 5 0 R"), page("/Annots 5 0 R"), "[]"},
       {0, 1, 2, 0, 2}},
      {"the Annots array is the tree's Kids",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 5 0 R /Count 2 >>",
        page("/Annots 5 0 R"), page("/Annots 6 0 R"), "[3 0 R 4 0 R]", "[]"},
       {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two equal documents get the same requests. The only difference is that `kept` is given the
    // run, so whatever differs afterwards comes from what the run remembered.
    pdf::CosDocument kept = doc(c.bodies);
    pdf::CosDocument walked = doc(c.bodies);
    const auto kept_pages = list_pages_as_numbered(kept);
    const auto walked_pages = list_pages_as_numbered(walked);
    ASSERT_TRUE(kept_pages && walked_pages);
    // Lives through all the marks of one case and starts anew for the next, since what it keeps
    // describes a single document.
    NewCommentRun run;
    for (std::size_t i = 0; i < c.marks.size(); ++i) {
      // Redactions without an appearance alternate with drawn rectangles, so the run has to cope
      // with calls that add different numbers of objects. The redaction uses the quads and the
      // rectangle the rect, whose left side moves by 1 with each mark.
      NewAnnotation r = request_of(i % 2 == 0 ? CommentKind::Redact : CommentKind::Rectangle);
      r.page = c.marks[i];
      r.rect = {10.0 + i, 10, 50, 50};
      r.quads = {{10, 40, 90, 40, 10, 20, 90, 20}};
      const NewAppearance appearance = i % 2 == 0 ? NewAppearance::NoneForMarkApplied : NewAppearance::Drawn;
      const auto a = create_annotation(kept, r, meta, *kept_pages, appearance, &run);
      const auto b = create_annotation(walked, r, meta, *walked_pages, appearance);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(*a, *b) << "mark " << i;
      // Compared after each mark and not only at the end, so a failure names the first mark that
      // differs. ASSERT stops there, as later marks would only repeat the difference.
      ASSERT_EQ(objects_text(kept), objects_text(walked)) << "mark " << i;
      // The notices have to match too: remembering earlier reads must not drop or repeat a message
      // to the user.
      EXPECT_EQ(kept.notices(), walked.notices()) << "mark " << i;
    }
  }
}

}  // namespace
