// Adding comments, picture stamps, check marks and locks through the batch
// flow: labels, identities, the default style, all-or-nothing batches.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <utility>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace annot = varnosta::annot;

std::string one_page(const std::string& page_extra = "") {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>");
  return b.build();
}

std::string error_text(const std::expected<std::optional<GroupedText>, EngineError>& result) {
  return result ? "" : result.error().text();
}

// The committed file reopened, and the dictionaries its first page lists.
struct Reopened {
  pdf::CosDocument document;
  std::vector<pdf::CosDictionary> annots;
};

Reopened reopen(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  Reopened out{std::move(*document), {}};
  const auto page = annot::page_id_by_index(out.document, 0);
  EXPECT_TRUE(page);
  for (const pdf::CosObject& entry : annot::page_annotation_refs(out.document, *page)) {
    const pdf::SharedObject object = pdf::resolve_object(out.document, entry);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    out.annots.push_back(dict != nullptr ? *dict : pdf::CosDictionary());
  }
  return out;
}

std::string text_of(const pdf::CosDictionary& dict, const char* key) {
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr && v->as_string() != nullptr ? pdf::decode_text_string(v->as_string()->bytes) : "";
}

annot::CommentRecord note_at(double x, double y) {
  annot::CommentRecord note;
  note.kind = annot::CommentKind::Note;
  note.points = {{x, y}};
  note.contents = "hello";
  return note;
}

TEST(CommentCreation, AddCommentTakesTheDefaultsAndANewIdentity) {
  OpenedSession s = open_bytes(shared(one_page()));
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, AddComment{note_at(100, 700)})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Add sticky note");
  annot::CommentRecord square;
  square.kind = annot::CommentKind::Rectangle;
  square.rect = {10, 10, 80, 60};
  square.colour = annot::Colour{0, 0, 1};
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, AddComment{square})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Add rectangle");

  const Reopened r = reopen(s.document().committed_bytes);
  ASSERT_EQ(r.annots.size(), 3u);
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(text_of(r.annots[0], "NM"), uuid)) << text_of(r.annots[0], "NM");
  EXPECT_TRUE(std::regex_match(text_of(r.annots[2], "NM"), uuid));
  EXPECT_NE(text_of(r.annots[0], "NM"), text_of(r.annots[2], "NM"));
  // The note's yellow and width 1 came from the defaults; the square keeps
  // its blue and takes width 2.
  EXPECT_EQ(annot::read_resolved_numbers(r.document, *r.annots[0].get("C")->as_array()),
            (std::vector<double>{1, 0.82, 0}));
  EXPECT_EQ(pdf::dict_get_name(r.annots[1], "Subtype"), "Popup");
  const pdf::CosObject* bs = r.annots[2].get("BS");
  ASSERT_NE(bs, nullptr);
  const pdf::SharedObject w = pdf::resolve_object(r.document, *bs->as_dictionary()->get("W"));
  EXPECT_EQ(pdf::object_as_integer(*w), 2);
}

// Three requests whose third is refused: the file and its history stay as
// they were.
TEST(CommentCreation, ABatchWithARefusalChangesNothing) {
  OpenedSession s = open_bytes(shared(one_page()));
  const pdf::SharedBuffer before = s.document().committed_bytes;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  annot::CommentRecord polygon = note_at(100, 700);
  polygon.kind = annot::CommentKind::Polygon;
  polygon.points = {{0, 0}, {10, 10}};
  annot::CommentRecord opacity = note_at(100, 700);
  opacity.fill_opacity = nan;
  annot::CommentRecord style = note_at(100, 700);
  style.width = std::numeric_limits<double>::infinity();
  annot::CommentRecord file = note_at(100, 700);
  file.kind = annot::CommentKind::FileAttachment;
  file.file_name = " ";
  const std::pair<annot::CommentRecord, const char*> cases[] = {
      {polygon, "invalid polygon (it needs three points)"},
      {opacity, "invalid opacity"},
      {style, "invalid style"},
      {file, "the attached file needs a name"},
  };
  for (const auto& [third, message] : cases) {
    const auto result = apply_batch_with_history(
        s.session, s.id, RunBatch{"Add comments", {AddComment{note_at(100, 700)}, AddComment{note_at(200, 700)},
                                                   AddComment{third}}});
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(result.error().text(), message);
    EXPECT_EQ(s.document().committed_bytes, before) << message;
    EXPECT_TRUE(s.document().history.empty()) << message;
  }
}

// The redaction operation's marks: kind-24 redaction marks with the default
// style and the author Tolvanesk inside one batch.
TEST(CommentCreation, RedactionMarksInOneBatch) {
  OpenedSession s = open_bytes(shared(one_page()));
  std::vector<EditAction> marks;
  for (double y : {700.0, 600.0}) {
    annot::CommentRecord mark;
    mark.kind = annot::CommentKind::Redact;
    mark.quads = {{100, y, 200, y, 100, y - 12, 200, y - 12}};
    mark.author = "Tolvanesk";
    marks.push_back(AddComment{mark});
  }
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, RunBatch{"Marcar para tarjar", marks})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Marcar para tarjar");
  const Reopened r = reopen(s.document().committed_bytes);
  ASSERT_EQ(r.annots.size(), 2u);
  for (const pdf::CosDictionary& mark : r.annots) {
    EXPECT_EQ(pdf::dict_get_name(mark, "Subtype"), "Redact");
    EXPECT_EQ(text_of(mark, "T"), "Tolvanesk");
    // Marks left for later are drawn.
    EXPECT_NE(mark.get("AP"), nullptr);
    EXPECT_EQ(annot::read_resolved_numbers(r.document, *mark.get("IC")->as_array()), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(annot::read_resolved_numbers(r.document, *mark.get("C")->as_array()),
              (std::vector<double>{0.89, 0.13, 0.13}));
  }
}

// The comments of one batch find their pages through one listing of the
// page tree; an edit between them that reorders the pages lists them anew,
// so a comment after it lands on the page now at its index.
TEST(CommentCreation, CommentsAfterAReorderInTheSameBatchFindTheirNewPages) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  OpenedSession s = open_bytes(shared(b.build()));
  annot::CommentRecord first = note_at(100, 700);
  first.page = 1;
  first.contents = "first";
  annot::CommentRecord second = note_at(100, 700);
  second.page = 1;
  second.contents = "second";
  ASSERT_EQ(error_text(apply_batch_with_history(
                s.session, s.id,
                RunBatch{"Add comments", {AddComment{first}, ReversePages{{0, 1}}, AddComment{second}}})),
            "");
  auto document = pdf::open_document(s.document().committed_bytes, pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  // Object 4, the page "first" went on, is now the first page; object 3 is
  // the second and holds "second".
  const std::pair<std::uint64_t, std::uint32_t> expected[] = {{0, 4}, {1, 3}};
  for (const auto& [index, object] : expected) {
    const auto page = annot::page_id_by_index(*document, index);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->number, object);
  }
  const auto texts_on = [&](std::uint64_t index) {
    std::vector<std::string> texts;
    for (const pdf::CosObject& entry : annot::page_annotation_refs(*document, *annot::page_id_by_index(*document, index))) {
      const pdf::SharedObject object = pdf::resolve_object(*document, entry);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict != nullptr && pdf::dict_get_name(*dict, "Subtype") == "Text") texts.push_back(text_of(*dict, "Contents"));
    }
    return texts;
  };
  EXPECT_EQ(texts_on(0), std::vector<std::string>{"first"});
  EXPECT_EQ(texts_on(1), std::vector<std::string>{"second"});
}

// Three pages list one Annots array. The first comment gives its page a
// list of its own; the deletion between the comments gives the second page
// one too, so the last comment, on the third page, the array's only page
// now, goes into the array itself: what the batch knew of the array's
// pages before the deletion holds no more.
TEST(CommentCreation, ACommentAfterAnotherEditSeesWhichPagesListAnArrayNow) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int i = 0; i < 3; ++i) b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 6 0 R >>");
  b.add("[7 0 R]");
  b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
  OpenedSession s = open_bytes(shared(b.build()));
  annot::CommentRecord first = note_at(100, 700);
  annot::CommentRecord last = note_at(100, 700);
  last.page = 2;
  ASSERT_EQ(error_text(apply_batch_with_history(
                s.session, s.id,
                RunBatch{"Add comments", {AddComment{first}, DeleteComment{1, 0}, AddComment{last}}})),
            "");
  auto document = pdf::open_document(s.document().committed_bytes, pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  // The number of the array object a page's Annots refers to; 0 for a
  // direct array or none.
  const auto listed_by = [&](std::uint32_t page) -> std::uint32_t {
    const pdf::SharedObject object = pdf::get_object(*document, page, 0);
    const pdf::CosObject* annots = object->dictionary_or_stream_dict()->get("Annots");
    return annots != nullptr && annots->as_reference() != nullptr ? annots->as_reference()->number : 0;
  };
  EXPECT_EQ(listed_by(3), 0u);
  EXPECT_EQ(listed_by(4), 0u);
  EXPECT_EQ(listed_by(5), 6u);
  // The note and its pop-up; the square went with its deletion.
  std::vector<std::string> subtypes;
  for (const pdf::CosObject& entry : annot::page_annotation_refs(*document, {5, 0})) {
    const pdf::SharedObject object = pdf::resolve_object(*document, entry);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    subtypes.push_back(dict != nullptr ? std::string(pdf::dict_get_name(*dict, "Subtype").value_or("")) : "");
  }
  EXPECT_EQ(subtypes, (std::vector<std::string>{"Text", "Popup"}));
}

TEST(CommentCreation, MarksAndLocksByPageAndIndex) {
  OpenedSession s = open_bytes(shared(one_page()));
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, AddComment{note_at(100, 700)})), "");
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, MarkWithCheckmark{0, 0, true, "Ana"})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Mark with checkmark");
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, MarkWithCheckmark{0, 0, false, "Ana"})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Remove checkmark");
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, MarkWithCheckmark{0, 1, true, "Ana"})),
            "pop-ups can't be marked");
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, LockComment{0, 0, true})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Lock comment");
  Reopened r = reopen(s.document().committed_bytes);
  ASSERT_EQ(r.annots.size(), 4u);
  EXPECT_EQ(*pdf::dict_get_integer(r.annots[0], "F"), 28 + 128);
  EXPECT_EQ(text_of(r.annots[3], "State"), "Unmarked");
  EXPECT_EQ(*pdf::dict_get_reference(r.annots[3], "IRT"),
            *annot::page_annotation_refs(r.document, *annot::page_id_by_index(r.document, 0))[2].as_reference());
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, LockComment{0, 0, false})), "");
  EXPECT_EQ(s.document().history.back().label.text, "Unlock comment");
  r = reopen(s.document().committed_bytes);
  EXPECT_EQ(*pdf::dict_get_integer(r.annots[0], "F"), 28);
}

// A one-page PDF of 100 x 50 points as the picked picture.
StampSource picture_file() {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 4 0 R >>");
  b.add("<< /Length 18 >>\nstream\n0 0 100 50 re f\n\nendstream");
  return StampSource{"logo.pdf", shared(b.build()), 0};
}

TEST(CommentCreation, AddStampSizesPlacesAndTurnsThePicture) {
  OpenedSession s = open_bytes(shared(one_page("/Rotate 90")));
  AddStamp stamp{picture_file(), std::string("  Ana  "), "Logo", std::string("Rui"), 0, {300, 400, 300, 400}};
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, stamp)), "");
  EXPECT_EQ(s.document().history.back().label.text, "Add stamp");
  // Without the line: natural size, on a point, scaled to 200 at most.
  AddStamp big{picture_file(), std::nullopt, "Signature", std::nullopt, 0, {100, 100, 100, 100}};
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, big)), "");
  AddStamp off_page = big;
  off_page.page = 3;
  EXPECT_FALSE(apply_batch_with_history(s.session, s.id, off_page));

  const Reopened r = reopen(s.document().committed_bytes);
  ASSERT_EQ(r.annots.size(), 2u);
  const pdf::CosDictionary& a = r.annots[0];
  EXPECT_EQ(text_of(a, "VNByLine"), "Ana");
  EXPECT_EQ(text_of(a, "T"), "Rui");
  EXPECT_EQ(text_of(a, "Contents"), "Logo");
  EXPECT_EQ(pdf::dict_get_name(a, "Name"), "VNCustomLogo");
  EXPECT_EQ(pdf::dict_get_integer(a, "VNPictureRotate"), 90);
  // The box made 64.1 high for the line, then turned with the page.
  const auto rect = annot::read_resolved_numbers(r.document, *a.get("Rect")->as_array());
  ASSERT_TRUE(rect);
  EXPECT_NEAR((*rect)[2] - (*rect)[0], 50 / 0.78, 1e-6);
  EXPECT_NEAR((*rect)[3] - (*rect)[1], 100, 1e-6);
  EXPECT_NEAR(((*rect)[0] + (*rect)[2]) / 2, 300, 1e-6);
  const auto size = annot::read_resolved_numbers(r.document, *a.get("VNPictureSize")->as_array());
  EXPECT_EQ(size, (std::vector<double>{100, 50}));
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = pdf::resolve_to_dictionary(r.document, a.get("AP"), holder);
  ASSERT_NE(ap, nullptr);
  const pdf::SharedObject n = pdf::resolve_object(r.document, *ap->get("N"));
  ASSERT_NE(n->as_stream(), nullptr);
  EXPECT_EQ(annot::read_resolved_numbers(r.document, *n->as_stream()->dict.get("Matrix")->as_array()),
            (std::vector<double>{0, 1, -1, 0, 0, 0}));

  // A form picture labelled Signature is no image: no fill-and-sign flag.
  const auto big_rect = annot::read_resolved_numbers(r.document, *r.annots[1].get("Rect")->as_array());
  EXPECT_EQ(big_rect, (std::vector<double>{75, 50, 125, 150}));
  EXPECT_EQ(r.annots[1].get("VNFillSign"), nullptr);
}

}  // namespace
