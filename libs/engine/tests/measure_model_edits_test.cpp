// Measurements, measurement viewports and 3D models through the batch flow:
// labels, the comment identity, the runner's checks before the call, the
// poster picture, all-or-nothing batches.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "engine/history_label.hpp"
#include "engine_fixtures.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace annot = varnosta::annot;
namespace measure = varnosta::measure;

// Objects are numbered from 1 in the order they are added, and the references in the text rely on
// it: 1 is the catalog, 2 the page tree, 3 the page. A new object must go after these.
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

// Reads the committed bytes afresh, so the checks see what a saved file would hold and not the
// session's own document.
pdf::CosDocument reopen(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

// Returns copies of the dictionaries in the order of the page's annotation list, so a later
// addition has the higher index. References inside them still need the document to be resolved.
std::vector<pdf::CosDictionary> annots_of(const pdf::CosDocument& d) {
  std::vector<pdf::CosDictionary> out;
  for (const pdf::CosObject& entry : annot::page_annotation_refs(d, *annot::page_id_by_index(d, 0))) {
    const pdf::SharedObject object = pdf::resolve_object(d, entry);
    out.push_back(*object->dictionary_or_stream_dict());
  }
  return out;
}

// A missing key and a value that is not a string both give empty text, so a comparison with a
// non-empty text also proves that the entry is there.
std::string text_of(const pdf::CosDictionary& dict, const char* key) {
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr && v->as_string() != nullptr ? pdf::decode_text_string(v->as_string()->bytes) : "";
}

// Both points lie at y = 700, so the length is x2 - x1: from 72 to 144 is 72 points, one inch,
// shown with one decimal as "1.0 in".
AddMeasurement distance(double x1, double x2) {
  AddMeasurement m;
  m.kind = measure::MeasurementKind::Distance;
  m.record.points = {{x1, 700}, {x2, 700}};
  m.record.scale.distance_unit = "in";
  m.record.scale.precision = 1;
  // The record's own kind gives way to the action's.
  m.record.kind = measure::MeasurementKind::Area;
  return m;
}

// Copies by the string's length, so zero bytes inside it are kept.
pdf::SharedBuffer bytes_of(const std::string& s) { return std::make_shared<const pdf::ByteBuffer>(s.begin(), s.end()); }

TEST(MeasureModelEdits, MeasurementsTakeTheirLabelAndAnIdentity) {
  OpenedSession s = open_bytes(shared(one_page()));
  EXPECT_EQ(history_action_label(distance(72, 144)).text, "Measure distance");
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, distance(72, 144))), "");
  // The label in the history must be the one the action gave before it ran.
  EXPECT_EQ(s.document().history.back().label.text, "Measure distance");
  const pdf::CosDocument d = reopen(s.document().committed_bytes);
  const auto annots = annots_of(d);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(text_of(annots[0], "Contents"), "1.0 in");
  EXPECT_EQ(text_of(annots[0], "Subj"), "distance");
  // The action sets no NM value, so the test can check its length but not its text.
  EXPECT_EQ(text_of(annots[0], "NM").size(), 36u);
}

TEST(MeasureModelEdits, BatchesAreAllOrNothing) {
  OpenedSession s = open_bytes(shared(one_page()));
  const auto before = s.document().committed_bytes;
  SetMeasurementScale scale;
  // The second rectangle has no width, from x = 0 to x = 0. The valid one before it must not be
  // written either.
  scale.viewports = {{{0, 0, 100, 100}, "first"}, {{0, 0, 0, 100}, "flat"}};
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, scale)),
            "viewport needs a positive rectangle and a name of at most 256 bytes");
  AddMeasurement tiny = distance(72, 144);
  // One byte over the limit of 512.
  tiny.record.label = std::string(513, 'x');
  // The first measurement is valid by itself, so applying the batch step by step would leave it
  // behind when the second fails.
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, RunBatch{"two", {distance(72, 144), tiny}})),
            "measurement label and author must be at most 512 bytes");
  // This compares the shared pointers: the session still holds the very same buffer, not an equal
  // copy.
  EXPECT_EQ(s.document().committed_bytes, before);
  EXPECT_TRUE(s.document().history.empty());

  // Drops the flat viewport and keeps "first", so the accepted list has two entries and "second"
  // lands at index 1.
  scale.viewports.pop_back();
  scale.viewports.push_back({{10, 10, 50, 50}, "second"});
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, scale)), "");
  EXPECT_EQ(s.document().history.back().label.text, "Set measurement scale");
  const pdf::CosDocument d = reopen(s.document().committed_bytes);
  // Object 3 is still the page, as one_page() numbered it.
  const pdf::SharedObject page = pdf::get_object(d, 3, 0);
  const pdf::CosArray* vp = page->as_dictionary()->get("VP")->as_array();
  ASSERT_NE(vp, nullptr);
  ASSERT_EQ(vp->size(), 2u);
  EXPECT_EQ(text_of(*(*vp)[1].as_dictionary(), "Name"), "second");
}

TEST(MeasureModelEdits, ModelsAreCheckedFirstAndTakeAPoster) {
  OpenedSession s = open_bytes(shared(one_page()));
  Add3dModel model;
  model.rect = {100, 100, 400, 300};
  model.model = bytes_of("PRC model");
  // Comes out as the name PV under A in the annotation's 3DA dictionary, which is checked below.
  model.activation = 2;
  model.contents = "engine";
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, model)), "");
  EXPECT_EQ(s.document().history.back().label.text, "Add 3D model");
  {
    const pdf::CosDocument d = reopen(s.document().committed_bytes);
    const auto annots = annots_of(d);
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(text_of(annots[0], "Contents"), "engine");
    EXPECT_TRUE(annots[0].get("3DA")->as_dictionary()->get("A")->is_name("PV"));
  }

  // A poster page of another PDF becomes a form object, fitted into the
  // rectangle by its proportions (a 200 x 100 page into 300 x 200).
  PdfBuilder poster;
  poster.add("<< /Type /Catalog /Pages 2 0 R >>");
  poster.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  poster.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
  // The length 4 keeps the zero byte, which belongs to the start of the file; without it the
  // string would end after three characters.
  model.model = bytes_of(std::string("U3D\0", 4));
  model.poster = StampSource{"poster.pdf", shared(poster.build()), 0};
  ASSERT_EQ(error_text(apply_batch_with_history(s.session, s.id, model)), "");
  const pdf::CosDocument d = reopen(s.document().committed_bytes);
  const auto annots = annots_of(d);
  // The same action runs a second time with a new model, so the poster belongs to the second
  // annotation.
  ASSERT_EQ(annots.size(), 2u);
  const pdf::CosObjectId n = *annots[1].get("AP")->as_dictionary()->get("N")->as_reference();
  const pdf::SharedObject drawn = pdf::get_object(d, n.number, n.generation);
  auto content = pdf::decode_stream(*drawn->as_stream(), 1 << 20);
  ASSERT_TRUE(content);
  // The scale is the smaller of 300 / 200 = 1.5 and 200 / 100 = 2. The page is then drawn 300 x
  // 150, which leaves 50 of the height, so it is centred 25 above the lower edge: x stays 100 and
  // y is 100 + 25 = 125.
  EXPECT_EQ(std::string(content->begin(), content->end()), "q 1.5 0 0 1.5 100 125 cm /Pic Do Q\n");

  // A model that isn't one is refused.
  model.poster.reset();
  // Differs from the accepted model only in the fourth byte, so the check must look beyond the
  // three letters.
  model.model = bytes_of("U3D!");
  EXPECT_EQ(error_text(apply_batch_with_history(s.session, s.id, model)),
            "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)");
  // Two models were accepted; the refused one adds no history entry.
  EXPECT_EQ(s.document().history.size(), 2u);
}

}  // namespace
