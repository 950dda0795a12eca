// Rich text and frames of new text comments, check marks and locks,
// picture stamp sizes and turns, and the page list write-back.
#include "annot/comment_access.hpp"
#include "annot/create.hpp"
#include "annot/draw.hpp"
#include "annot/page_comments.hpp"
#include "annot/picture_stamp.hpp"
#include "annot/review_marks.hpp"
#include "annot/rich_text_entries.hpp"
#include "annot/text_box_frame.hpp"
#include "annot_fixtures.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::dict;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

// Gives "(absent)" for a missing key and also for a value that is not a string, so a wrong type
// fails the comparison instead of dereferencing null.
std::string decoded(const pdf::CosDictionary& d, const char* key) {
  const pdf::CosObject* v = d.get(key);
  return v != nullptr && v->as_string() != nullptr ? pdf::decode_text_string(v->as_string()->bytes) : "(absent)";
}

// The value as PDF syntax, so expectations carry that syntax too: a name keeps its slash, as in
// "/Oval", and a reference reads "4 0 R".
std::string entry(const pdf::CosDictionary& d, const char* key) {
  const pdf::CosObject* v = d.get(key);
  return v != nullptr ? text(*v) : "(absent)";
}

// Takes integers and reals alike, since a rectangle may mix them. Other items are skipped, so the
// result can be shorter than the array; check its size before indexing it.
std::vector<double> numbers(const pdf::CosDictionary& d, const char* key) {
  std::vector<double> out;
  const pdf::CosObject* v = d.get(key);
  if (v == nullptr || v->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *v->as_array()) {
    if (const double* r = item.as_real()) out.push_back(*r);
    if (const std::int64_t* i = item.as_integer()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

// Stops inside the body's style attribute, right after the opening quote. The test below relies on
// this to find where the style value ends.
const std::string rc_head =
    "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0.2\" style=\"";

TEST(RichText, ParagraphsAlignmentFontsAndColours) {
  const struct {
    const char* comment;
    // In order: the size in points, the colour as fractions from 0 to 1, and a number that picks
    // the font. 0 gives Helvetica, 7 italic bold Times, and 40 falls back to Helvetica.
    TextStyle style;
    const char* ds;
    const char* body;  // what follows the style attribute's value
  } cases[] = {
      {"<< >>", {12, {0, 0, 0}, 0}, "font: Helvetica 12pt; text-align:left; color:#000000",
       "\"><p dir=\"ltr\"></p></body>"},
      {"<< /Contents (a\\r\\nb <&>\\n) /Q 1.0 >>", {12, {1, 0.5, 0}, 0},
       "font: Helvetica 12pt; text-align:center; color:#FF8000",
       "\"><p dir=\"ltr\">a</p><p dir=\"ltr\">b &lt;&amp;&gt;</p><p dir=\"ltr\"></p></body>"},
      {"<< /Contents (x) /Q 3 >>", {8, {0, 0, 0}, 40}, "font: Helvetica 8pt; text-align:left; color:#000000",
       "\"><p dir=\"ltr\">x</p></body>"},
      {"<< /Contents (x) /Q 2 >>", {10.5, {0, 0, 1}, 7}, "font: italic bold Times 10.5pt; text-align:right; color:#0000FF",
       "\"><p dir=\"ltr\">x</p></body>"},
  };
  // Among the cases: no Contents still gives one empty paragraph, CR LF counts as one break, and a
  // final newline opens an empty last paragraph. A real /Q 1.0 centres like an integer, and /Q 3
  // falls back to left. A colour part of 0.5 is 127.5 of 255 and rounds up to 80 in hex.
  for (const auto& c : cases) {
    pdf::CosDictionary d = dict(c.comment);
    set_rich_text(d, c.style);
    EXPECT_EQ(decoded(d, "DS"), c.ds) << c.comment;
    const std::string rc = decoded(d, "RC");
    // A search from the end limited to position 0 is a prefix test. It must stop the test on
    // failure, because the next lines skip the head by its length.
    ASSERT_EQ(rc.rfind(rc_head, 0), 0u) << rc;
    // The first quote after the head closes the style attribute; the comparison starts at that
    // quote, which is why the expected bodies begin with one.
    const std::size_t style_end = rc.find('"', rc_head.size());
    EXPECT_EQ(rc.substr(style_end), c.body) << c.comment;
  }
  // The span style of the italic bold Times at 10.5 points, right-aligned.
  pdf::CosDictionary d = dict("<< /Contents (x) /Q 2 >>");
  set_rich_text(d, {10.5, {0, 0, 1}, 7});
  EXPECT_NE(decoded(d, "RC").find("style=\"font-size:10.5pt;text-align:right;color:#0000FF;font-weight:bold;"
                                  "font-style:italic;font-family:Times;font-stretch:normal\""),
            std::string::npos);
  // Text that is not printable ASCII makes RC a UTF-16 string; DS stays plain.
  pdf::CosDictionary accented;
  pdf::dict_set_string(accented, "Contents", pdf::encode_text_string("Olá"));
  set_rich_text(accented, {});
  // FE FF is the byte order mark that makes a PDF text string UTF-16BE. The raw bytes are looked
  // at here because decoding would hide it.
  EXPECT_EQ(accented.get("RC")->as_string()->bytes.substr(0, 2), "\xFE\xFF");
  EXPECT_NE(decoded(accented, "RC").find("<p dir=\"ltr\">Olá</p>"), std::string::npos);
  // Compared undecoded, to show that DS has no byte order mark. The empty style passed above
  // stands for 12-point black Helvetica.
  EXPECT_EQ(accented.get("DS")->as_string()->bytes, "font: Helvetica 12pt; text-align:left; color:#000000");
}

// A change of size or colour goes into the rich text another program
// wrote, its spans (a bold word, an italic one) kept; markup it can't
// follow is left as it was and answered false.
TEST(RichText, StyleChangesKeepTheSpans) {
  // Mixes spellings on purpose: a space after a colon, single quotes and an upper-case COLOR. The
  // rewritten text keeps the quotes, the property's spelling and the order of the declarations,
  // and only the changed value is replaced, together with the space before it.
  const std::string acrobat_body =
      "<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:12.0pt;color:#FF0000;font-family:Helvetica\">"
      "<p dir=\"ltr\"><span style=\"font-weight:bold; font-size: 14pt\">BOLD</span><br/>"
      "<span style='font-style:italic;COLOR:#0000FF'>ital</span></p></body>";
  // Carries both a new size and a new colour, so a case that asks for one of them would show it if
  // the other leaked in. The green part 0.6 is 153 of 255, 99 in hex.
  const TextStyle bigger_green{20, {0, 0.6, 0}, 0};
  const struct {
    const char* name;
    std::string rc;
    std::string ds;  // "(absent)" for none
    // Says which parts of the style to apply. With neither set, both strings stay as they were and
    // the answer is still true.
    RichTextChange change;
    // The expected answer. When it is false, RC and DS must both be unchanged, even where DS alone
    // could have been edited.
    bool followed;
    std::string rc_after;
    std::string ds_after;
  } cases[] = {
      {"size", acrobat_body, "font: Helvetica,sans-serif 12.0pt; color:#FF0000", {.size = true}, true,
       "<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:20pt;color:#FF0000;font-family:Helvetica\">"
       "<p dir=\"ltr\"><span style=\"font-weight:bold; font-size:20pt\">BOLD</span><br/>"
       "<span style='font-style:italic;COLOR:#0000FF'>ital</span></p></body>",
       "font: Helvetica,sans-serif 20pt; color:#FF0000"},
      {"colour", acrobat_body, "font: Helvetica 12pt; color:#FF0000", {.colour = true}, true,
       "<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:12.0pt;color:#009900;font-family:Helvetica\">"
       "<p dir=\"ltr\"><span style=\"font-weight:bold; font-size: 14pt\">BOLD</span><br/>"
       "<span style='font-style:italic;COLOR:#009900'>ital</span></p></body>",
       "font: Helvetica 12pt; color:#009900"},
      {"neither (a border colour)", acrobat_body, "font: Helvetica 12pt", {}, true, acrobat_body,
       "font: Helvetica 12pt"},
      // A quoted family written with character references, a font shorthand
      // with a line height, a comment and a DS without a size.
      {"references and shorthand",
       "<?xml version=\"1.0\"?><!-- x<y --><body style=\"font-family:&quot;Arial&quot;;font-size:9pt\">"
       "<p style=\"font:bold 9pt/11pt Arial\">a &amp; b</p></body>",
       "color:#000000", {.size = true}, true,
       "<?xml version=\"1.0\"?><!-- x<y --><body style=\"font-family:&quot;Arial&quot;;font-size:20pt\">"
       "<p style=\"font:bold 20pt Arial\">a &amp; b</p></body>",
       "font: Helvetica 20pt; text-align:left; color:#009900"},
      {"tag that does not end", "<body style=\"font-size:9pt\"><p", "font: Helvetica 9pt", {.size = true}, false,
       "<body style=\"font-size:9pt\"><p", "font: Helvetica 9pt"},
      {"unquoted attribute", "<body style=font-size:9pt></body>", "font: Helvetica 9pt", {.size = true}, false,
       "<body style=font-size:9pt></body>", "font: Helvetica 9pt"},
      {"font shorthand without a size", "<body style=\"font:bold Arial\"></body>", "font: Helvetica 9pt",
       {.size = true}, false, "<body style=\"font:bold Arial\"></body>", "font: Helvetica 9pt"},
  };
  // In the shorthand case "9pt/11pt" becomes "20pt": the line height goes with the old size. Its
  // DS has no size to replace, so DS is written anew from the whole style, which brings in the
  // green although just the size was asked for.
  for (const auto& c : cases) {
    pdf::CosDictionary d = dict("<< /Contents (BOLD ital) >>");
    pdf::dict_set_string(d, "RC", pdf::encode_text_string(c.rc));
    // A DS of "(absent)" leaves the key out instead of storing that text.
    if (c.ds != "(absent)") pdf::dict_set_string(d, "DS", pdf::encode_text_string(c.ds));
    EXPECT_EQ(restyle_rich_text(d, bigger_green, c.change), c.followed) << c.name;
    EXPECT_EQ(decoded(d, "RC"), c.rc_after) << c.name;
    EXPECT_EQ(decoded(d, "DS"), c.ds_after) << c.name;
  }
  // A rich text held in a stream stays.
  pdf::CosDictionary stream_rc = dict("<< /Contents (x) /RC 9 0 R /DS (font: Helvetica 9pt) >>");
  // RC is a reference here, and the function is handed just the dictionary, with no document to
  // look object 9 up in. It answers false and the reference stays.
  EXPECT_FALSE(restyle_rich_text(stream_rc, bigger_green, {.size = true}));
  EXPECT_EQ(entry(stream_rc, "RC"), "9 0 R");
  // The rich text the engine writes, restyled, is the one it would write
  // for the new style; without RC both are written from Contents.
  pdf::CosDictionary ours = dict("<< /Contents (a\\nb) /Q 1 >>");
  // Starts at 12 points in red and gets to 20 points in green by two edits, size first and then
  // colour. The first edit passes the old red, so each step changes one thing.
  set_rich_text(ours, {12, {1, 0, 0}, 5});
  ASSERT_TRUE(restyle_rich_text(ours, {20, {1, 0, 0}, 5}, {.size = true}));
  ASSERT_TRUE(restyle_rich_text(ours, {20, {0, 0.6, 0}, 5}, {.colour = true}));
  pdf::CosDictionary fresh = dict("<< /Contents (a\\nb) /Q 1 >>");
  set_rich_text(fresh, {20, {0, 0.6, 0}, 5});
  // Two edits in a row must give the same text as writing the final style at once; otherwise
  // repeated edits would drift away from what the engine writes itself.
  EXPECT_EQ(decoded(ours, "RC"), decoded(fresh, "RC"));
  EXPECT_EQ(decoded(ours, "DS"), decoded(fresh, "DS"));
  pdf::CosDictionary none = dict("<< /Contents (a\\nb) /Q 1 >>");
  // No part is marked as changed, yet RC is still created: a missing RC is written in full from
  // Contents and the style.
  ASSERT_TRUE(restyle_rich_text(none, {20, {0, 0.6, 0}, 5}, {}));
  EXPECT_EQ(decoded(none, "RC"), decoded(fresh, "RC"));
}

TEST(TextBoxFrames, RectangleOvalAndCircle) {
  pdf::CosDictionary d = dict("<< /Contents (Hi) /DA (0 g /Helv 10 Tf) /VNBorderShape /Oval /RD [1 1 1 1] >>");
  // The corners come in reversed and are stored in order, lowest first. Shape 0 is the plain
  // rectangle, which drops the shape name and the inset left over from an oval.
  set_text_box_frame(d, {100, 50, 0, 0}, 0, 1);
  EXPECT_EQ(numbers(d, "Rect"), (std::vector<double>{0, 0, 100, 50}));
  EXPECT_EQ(d.get("VNBorderShape"), nullptr);
  EXPECT_EQ(d.get("RD"), nullptr);

  set_text_box_frame(d, {0, 0, 100, 50}, 1, 1);
  // An ellipse through the corners of a box has half axes √2 times the half sides. For the width:
  // 50 × 1.4142 = 70.71, plus 2 is 72.71, less the half side of 50 leaves 22.71 to add on each
  // side.
  const double hx = 50 * std::sqrt(2.0) + 2 - 50;
  const double hy = 25 * std::sqrt(2.0) + 2 - 25;
  const std::vector<double> want_rect = {-hx, -hy, 100 + hx, 50 + hy};
  // RD holds exactly what Rect grew by on each side, so Rect less RD is still the box that was
  // asked for.
  const std::vector<double> want_rd = {hx, hy, hx, hy};
  const std::vector<double> rect = numbers(d, "Rect");
  const std::vector<double> rd = numbers(d, "RD");
  // The loop below indexes four numbers in each list, so a missing or short array has to end the
  // test here.
  ASSERT_EQ(rect.size(), 4u);
  ASSERT_EQ(rd.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(rect[i], want_rect[i], 1e-9);
    EXPECT_NEAR(rd[i], want_rd[i], 1e-9);
  }
  // Plain numbers as a second check, so that a slip in the formulas above can't agree with itself.
  EXPECT_NEAR(rect[0], -22.71, 0.005);
  EXPECT_NEAR(rect[1], -12.36, 0.005);
  EXPECT_EQ(entry(d, "VNBorderShape"), "/Oval");

  // A short text leaves the circle as wide as the box: radius 50.
  set_text_box_frame(d, {0, 0, 100, 50}, 2, 1);
  // The centre is at y = 25, so a radius of 50 reaches from -25 to 75. The width is already 100,
  // which is why RD is 0 at the sides and 25 below and above.
  EXPECT_EQ(numbers(d, "Rect"), (std::vector<double>{0, -25, 100, 75}));
  EXPECT_EQ(entry(d, "VNBorderShape"), "/Circle");
  EXPECT_EQ(numbers(d, "RD"), (std::vector<double>{0, 25, 0, 25}));
  // Two letters fit on one line at a width of 100, and one line of 10-point text counts as 12
  // high.
  const auto [tw, th] = text_block_size(d, 100);
  EXPECT_GT(tw, 5);
  EXPECT_NEAR(th, 12, 1e-9);
  // Turned text measures its lines across the box's height.
  pdf::CosDictionary turned = dict("<< /VNTextRotate 90 >>");
  // With a quarter turn the lines run along the 50-point side; without one they run along the
  // 100-point side.
  EXPECT_EQ(text_box_inner_width(turned, {0, 0, 100, 50}), 50);
  EXPECT_EQ(text_box_inner_width(d, {0, 0, 100, 50}), 100);
}

// A page (object 3) holding the comment 4 and the annotations given.
pdf::CosDocument review_doc(const std::string& annots, const std::vector<std::string>& more) {
  // Objects are numbered by their place in this list, so the bodies passed in start at 5. Callers
  // write their references by that count.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>",
      "<< /Type /Annot /Subtype /Square /Rect [10 20 30 40] /F 4 >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return doc(bodies);
}

// An index past the end, or an entry that is not a reference, gives an empty dictionary. The
// caller's check then fails with "(absent)" instead of reading out of bounds.
pdf::CosDictionary listed(const pdf::CosDocument& d, std::uint64_t index) {
  const auto entries = page_annotation_refs(d, {3, 0});
  if (index >= entries.size()) return {};
  const pdf::CosObjectId* ref = entries[index].as_reference();
  return ref != nullptr ? load_annotation_dict(d, ref->number, ref->generation) : pdf::CosDictionary();
}

std::string irt_of(const pdf::CosDocument& d, std::uint64_t index) { return entry(listed(d, index), "IRT"); }

// Does not check the index, unlike the helper above, so use it just for marks whose creation was
// asserted first.
std::string ref_at(const pdf::CosDocument& d, std::uint64_t index) {
  return text(page_annotation_refs(d, {3, 0})[index]);
}

// Shared by all the marks made in these tests. The chains are therefore followed through object
// references, not through this id.
const NewAnnotationMeta meta{"0b0b0b0b-0000-4000-8000-000000000000", std::nullopt};

TEST(CheckMarks, ChainsByAuthor) {
  pdf::CosDocument d = review_doc("4 0 R", {});
  // The two numbers are the page and the place in its comment list, both from 0. The answer is the
  // new mark's place in that list: the comment is 0, so the first mark is 1.
  const auto first = mark_with_checkmark(d, 0, 0, true, "Ana", meta);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, 1u);
  const auto second = mark_with_checkmark(d, 0, 0, false, "Ana", meta);
  ASSERT_TRUE(second);
  const auto other = mark_with_checkmark(d, 0, 0, true, "Rui", meta);
  ASSERT_TRUE(other);
  // Each author has a chain of their own. Ana's second mark replies to her first, while Rui's
  // first one replies to the comment itself although Ana's marks came before it.
  EXPECT_EQ(irt_of(d, 1), "4 0 R");
  EXPECT_EQ(irt_of(d, 2), ref_at(d, 1));
  EXPECT_EQ(irt_of(d, 3), "4 0 R");
  const pdf::CosDictionary mark = listed(d, 2);
  EXPECT_EQ(entry(mark, "Subtype"), "/Text");
  // 30 is 2 + 4 + 8 + 16, in PDF's annotation flags hidden, print, no zoom and no rotate: the mark
  // is stored but not drawn on the page.
  EXPECT_EQ(entry(mark, "F"), "30");
  EXPECT_EQ(decoded(mark, "State"), "Unmarked");
  EXPECT_EQ(decoded(mark, "StateModel"), "Marked");
  EXPECT_EQ(decoded(mark, "Contents"), "Unmarked set by Ana");
  EXPECT_EQ(decoded(mark, "T"), "Ana");
  // Taken over from the marked comment, object 4.
  EXPECT_EQ(entry(mark, "Rect"), "[10 20 30 40]");
  EXPECT_EQ(mark.get("Subj"), nullptr);
  EXPECT_EQ(mark.get("AP"), nullptr);
  // A third mark by Ana continues her chain past Rui's.
  ASSERT_TRUE(mark_with_checkmark(d, 0, 0, true, " Ana ", meta));
  EXPECT_EQ(irt_of(d, 4), ref_at(d, 2));

  const auto unknown = mark_with_checkmark(d, 0, 0, true, "", meta);
  ASSERT_TRUE(unknown);
  // An empty author is named "unknown" in the text, but T is left out, so no author of that name
  // is recorded.
  EXPECT_EQ(decoded(listed(d, *unknown), "Contents"), "Marked set by unknown");
  EXPECT_EQ(listed(d, *unknown).get("T"), nullptr);
}

TEST(CheckMarks, ExistingRepliesLoopsAndRefusals) {
  // Two marks by Ana reply to the comment directly: the later one is the
  // tip. A loop of two marks gives no candidate.
  const std::string mark = "<< /Type /Annot /Subtype /Text /StateModel (Marked) /State (Marked) /T (Ana) ";
  pdf::CosDocument two = review_doc("4 0 R 5 0 R 6 0 R", {mark + "/IRT 4 0 R >>", mark + "/IRT 4 0 R >>"});
  ASSERT_TRUE(mark_with_checkmark(two, 0, 0, true, "Ana", meta));
  // The list already holds places 0 to 2, so the new mark is at 3. It replies to object 6, the
  // later of the two.
  EXPECT_EQ(irt_of(two, 3), "6 0 R");
  // Same author and same comment, but both marks belong to the Marked model, so asking for Review
  // finds none.
  EXPECT_EQ(latest_state_reply(two, {3, 0}, {4, 0}, "Ana", "Review"), std::nullopt);

  // Objects 5 and 6 reply to each other and never reach the comment. The search has to end all the
  // same, and the new mark then hangs on the comment directly.
  pdf::CosDocument loop = review_doc("4 0 R 5 0 R 6 0 R", {mark + "/IRT 6 0 R >>", mark + "/IRT 5 0 R >>"});
  EXPECT_EQ(latest_state_reply(loop, {3, 0}, {4, 0}, "Ana", "Marked"), std::nullopt);
  ASSERT_TRUE(mark_with_checkmark(loop, 0, 0, true, "Ana", meta));
  EXPECT_EQ(irt_of(loop, 3), "4 0 R");

  pdf::CosDocument popup = review_doc("4 0 R 5 0 R", {"<< /Type /Annot /Subtype /Popup /Parent 4 0 R >>"});
  const auto refused = mark_with_checkmark(popup, 0, 1, true, "Ana", meta);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "pop-ups can't be marked");
  // The refusal comes before anything is added: the page still lists the comment and its pop-up.
  EXPECT_EQ(page_annotation_refs(popup, {3, 0}).size(), 2u);
  // Messages count from 1 while the arguments count from 0, so place 2 on page 0 is reported as
  // comment 3 on page 1.
  EXPECT_EQ(mark_with_checkmark(popup, 0, 2, true, "Ana", meta).error().text(),
            "there is no comment 3 on page 1");
}

TEST(CommentLocks, FlagsStoredAndCleared) {
  pdf::CosDocument d = review_doc("4 0 R", {});
  const struct {
    bool locked;
    const char* flags;
  } steps[] = {{true, "132"}, {true, "132"}, {false, "4"}, {false, "4"}};
  // Locking adds 128 to the comment's 4, giving 132, and unlocking takes just that flag away
  // again. Each step runs twice to show that the flag is set to a value, not toggled.
  for (const auto& s : steps) {
    ASSERT_TRUE(set_annotation_lock(d, 0, 0, s.locked));
    EXPECT_EQ(entry(listed(d, 0), "F"), s.flags);
  }
  EXPECT_EQ(set_annotation_lock(d, 0, 1, true).error().text(), "there is no comment 2 on page 1");
  EXPECT_EQ(set_annotation_lock(d, 1, 0, true).error().text(), "page 2 does not exist");
}

TEST(PictureStamps, SizesForTheByLine) {
  // Without a by-line the size passes through unchanged.
  EXPECT_EQ(stamp_size_with_by_line(std::nullopt, 100, 50), (std::pair<double, double>{100, 50}));
  const auto [w, h] = stamp_size_with_by_line("Ana Souza", 100, 50);
  // The picture keeps its 50 points as 78% of the new height, and the by-line takes the other 22%:
  // 50 / 0.78 = 64.1. This short name fits, so the width stays.
  EXPECT_NEAR(h, 64.1, 0.01);
  EXPECT_EQ(w, 100);
  const std::string long_line(60, 'W');
  // Sixty W's at about 8.74 points take 60 × 0.944 × 8.74, or about 495 points. With 8 points
  // added the stamp becomes about 503 wide, while its height is the same as for a short name.
  const auto [wide, high] = stamp_size_with_by_line(long_line, 100, 50);
  EXPECT_GT(wide, 100);
  EXPECT_NEAR(high, 64.1, 0.01);
  // The line measured at 0.22 x 0.62 of the height: about 8.74 points.
  EXPECT_NEAR(wide - 8, 60 * 0.944 * 0.22 * (50 / 0.78) * 0.62, 0.01);
}

TEST(PictureStamps, TurningReplacesTheMatrix) {
  // The list has the square (4) at place 0, a picture stamp (5) at 1, a named stamp (7) at 2 and a
  // picture stamp whose appearance is an array (8) at 3. Objects 6, 9 and 10 are the picture and
  // the two appearances.
  pdf::CosDocument d = review_doc("4 0 R 5 0 R 7 0 R 8 0 R",
                                  {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 50] /VNPicture 6 0 R /AP << /N 9 0 R >> >>",
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
                                   "<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 50] /Name /Approved /VNStamp true >>",
                                   "<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 50] /VNPicture 6 0 R /AP << /N 10 0 R >> >>",
                                   "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix [1 0 0 1 0 0] /Length 0 >>\nstream\n\nendstream",
                                   "[1 2 3]"});
  // 0 and 45 degrees do nothing, even for a comment that is not a stamp.
  for (std::uint32_t angle : {0u, 45u}) EXPECT_TRUE(rotate_stamp(d, 0, 0, angle));
  EXPECT_EQ(rotate_stamp(d, 0, 0, 90).error().text(), "only a picture stamp can be oriented");
  // Being a Stamp is not enough: this one has no VNPicture, so it is refused like the square.
  EXPECT_EQ(rotate_stamp(d, 0, 2, 90).error().text(), "only a picture stamp can be oriented");
  EXPECT_EQ(rotate_stamp(d, 0, 3, 270).error().text(), "the stamp's normal appearance is not a stream");
  // Angles are absolute. After 90 and then 180 the matrix is a plain half turn, -1 on the
  // diagonal; if turns added up it would show 270 degrees.
  ASSERT_TRUE(rotate_stamp(d, 0, 1, 90));
  ASSERT_TRUE(rotate_stamp(d, 0, 1, 180));
  const pdf::SharedObject n = pdf::get_object(d, 9, 0);
  ASSERT_NE(n->as_stream(), nullptr);
  EXPECT_EQ(text(*n->as_stream()->dict.get("Matrix")), "[-1 0 0 -1 0 0]");
  // Just the appearance's matrix changes; the stamp keeps its place and size on the page.
  EXPECT_EQ(entry(listed(d, 1), "Rect"), "[0 0 100 50]");

  // It has a VNPicture, so it passes the check for a picture stamp and fails at the next one, the
  // missing AP.
  pdf::CosDocument bare = review_doc("5 0 R", {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 1 1] /VNPicture 4 0 R >>"});
  EXPECT_EQ(rotate_stamp(bare, 0, 0, 90).error().text(), "the stamp has no normal appearance");
}

TEST(PageComments, AppleMarkupCopyDroppedWithOneNotice) {
  const struct {
    const char* name;
    std::string page_keys;
    std::vector<std::string> comments;  // objects 5, 6
    // The count expected from the second write below, which leaves out the direct entry. It is 1
    // at most, however many keys go, since a write gives one notice for all of them.
    std::size_t notices;
  } cases[] = {
      {"untouched", "", {"<< /Subtype /Square >>", "<< /Subtype /Ink >>"}, 0},
      {"one comment's key", "", {"<< /Subtype /Square /AAPL:AKExtras << /A 1 >> >>", "<< /Subtype /Ink >>"}, 1},
      {"page keys and two comments", "/AAPL:PPK (x) /AAPL:PPKHash (y)",
       {"<< /Subtype /Square /AAPL:AKExtras 1 >>", "<< /Subtype /Ink /AAPL:AKExtras 2 >>"}, 1},
  };
  for (const auto& c : cases) {
    // The circle is object 4 and takes no part; it makes the case's comments objects 5 and 6. The
    // page lists just object 5 at first, and the write replaces that list.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R " + c.page_keys + " /Annots [5 0 R] >>",
                                       "<< /Subtype /Circle >>"};
    bodies.insert(bodies.end(), c.comments.begin(), c.comments.end());
    pdf::CosDocument d = doc(bodies);
    const std::size_t before = d.notices().size();
    // The third entry is a dictionary held in the list itself, not a reference, so its key has to
    // be dropped from the entry and not from a stored object.
    std::vector<pdf::CosObject> entries = {pdf::CosObject::reference(5, 0), pdf::CosObject::reference(6, 0),
                                           pdf::CosObject::dictionary(dict("<< /Subtype /Line /AAPL:AKExtras 3 >>"))};
    ASSERT_TRUE(update_page_comments(d, {3, 0}, entries)) << c.name;
    const std::size_t added = d.notices().size() - before;
    // The direct entry's copy always counts: at least one notice then.
    EXPECT_EQ(added, 1u) << c.name;
    // Object 3 is the page: its two keys must go as well, so it is loaded the same way as the
    // comments.
    for (std::uint32_t n : {3u, 5u, 6u}) {
      const pdf::CosDictionary object = load_annotation_dict(d, n, 0);
      for (const char* key : {"AAPL:PPK", "AAPL:PPKHash", "AAPL:AKExtras"}) {
        EXPECT_EQ(object.get(key), nullptr) << c.name << " " << n << " " << key;
      }
    }
    const auto listed_entries = page_annotation_refs(d, {3, 0});
    ASSERT_EQ(listed_entries.size(), 3u);
    EXPECT_EQ(listed_entries[2].as_dictionary()->get("AAPL:AKExtras"), nullptr);
    EXPECT_EQ(d.notices().back(), apple_markup_notice);

    // The same write without the direct entry notices only what it drops.
    pdf::CosDocument again = doc(bodies);
    const std::size_t start = again.notices().size();
    ASSERT_TRUE(update_page_comments(again, {3, 0}, {pdf::CosObject::reference(5, 0), pdf::CosObject::reference(6, 0)}));
    EXPECT_EQ(again.notices().size() - start, c.notices) << c.name;
  }
}

}  // namespace
