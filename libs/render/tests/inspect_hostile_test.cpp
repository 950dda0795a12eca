// Hostile files made here: arrays shared by many nodes must not multiply
// the walks over them.
#include "inspect_support.hpp"

#include "brenvik/load_document.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "render/inspect/document_view.hpp"
#include "render/inspect/inspection_context.hpp"

#include <fmt/format.h>

#include <time.h>

namespace {

using namespace inspect_test;

constexpr int nodes = 5000;

// Object `array` lists objects first..first+count-1.
std::string reference_array(int first, int count, const std::string& head = "") {
  std::string out = "[" + head;
  for (int i = 0; i < count; ++i) out += fmt::format("{} 0 R ", first + i);
  return out + "]";
}

// The processor time this thread has used, in seconds.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the inspection with each reader under a limit of processor time
// (generous: the tests run under the sanitizers, where a sound walk takes
// about ten seconds on a slow machine; a walk that multiplies over a shared
// array takes many minutes). Processor time, not the clock's: on
// a loaded machine the clock also counts the time other programs run.
InspectionReport timed_inspection(const std::string& text) {
  InspectionReport report;
  for (StructureReaders readers : {StructureReaders::ObjectLayerFirst, StructureReaders::ModelOnly}) {
    const double start = thread_seconds();
    auto r = inspect_document(shared(text), std::nullopt, readers);
    const double seconds = thread_seconds() - start;
    EXPECT_LT(seconds, 60.0) << "the inspection took too long";
    EXPECT_TRUE(r) << (r ? "" : brenvik::open_error_text(r.error()));
    if (r) report = std::move(*r);
  }
  return report;
}

TEST(InspectHostile, SharedKidsArrayOfPagesNodes) {
  // The root's /Kids is object 4, which every Pages node 5.. shares.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 4 0 R /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                     reference_array(5, nodes, "3 0 R ")};
  for (int i = 0; i < nodes; ++i) bodies.push_back("<< /Type /Pages /Kids 4 0 R >>");
  const InspectionReport r = timed_inspection(make_pdf(bodies));
  EXPECT_EQ(r.pages.size(), 1u);
}

TEST(InspectHostile, SharedFieldKidsWithTheTextBudgetSpent) {
  // Fields 6.. share the Kids array 4 and one partial name of 1 MiB
  // (object 5): 64 of them spend the text budget, and every field after
  // them is abandoned over the same shared subtree, whose last field hides
  // an action.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 4 0 R >> >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                     reference_array(6, nodes), "(" + std::string(1 << 20, 'n') + ")"};
  for (int i = 0; i < nodes; ++i) {
    bodies.push_back(i + 1 < nodes ? "<< /T 5 0 R /FT /Tx /Kids 4 0 R >>"
                                   : "<< /T 5 0 R /FT /Tx /Kids 4 0 R /A << /S /JavaScript /JS (1) >> >>");
  }
  const InspectionReport r = timed_inspection(make_pdf(bodies));
  EXPECT_TRUE(r.has_actions);
}

// A view that counts the objects the inspection reads through it.
class CountingView final : public DocumentView {
 public:
  explicit CountingView(DocumentView& inner) : inner_(inner) {}
  const ModelDictionary& trailer() const override { return inner_.trailer(); }
  std::expected<const ModelObject*, ModelError> get_object(ObjectId id) override {
    ++reads;
    return inner_.get_object(id);
  }
  bool is_encrypted() const override { return inner_.is_encrypted(); }
  std::uint64_t reads = 0;

 private:
  DocumentView& inner_;
};

// The document-level inspection over `view`: what it found, the objects
// it read and the Kids elements its field walk examined.
struct CountedInspection {
  InspectionReport report;
  std::uint64_t reads = 0;
  std::uint64_t kids_examined = 0;
  bool walk_stopped = false;
};

CountedInspection counted_inspection(DocumentView& view, std::uint64_t kids_budget) {
  CountingView counting(view);
  InspectionContext context = new_inspection_context(counting);
  context.field_kids_left = kids_budget;
  CountedInspection out;
  out.report.pages.resize(context.page_count());
  inspect_resources(context, out.report);
  out.reads = counting.reads;
  out.kids_examined = kids_budget - context.field_kids_left;
  out.walk_stopped = context.field_walk_stopped;
  return out;
}

TEST(InspectHostile, SharedFieldKidsPastTheKidsBudget) {
  // Every field lists all 5000 fields as its kids: 25 million elements,
  // past the walk's budget. The work is bounded by what the walk counts,
  // not by the clock (which a loaded machine stretches): the elements it
  // examined stay within its budget, and so do the objects it read. The
  // walk is given an eighth of its usual budget, which is still past a
  // hundred of the shared arrays, so that the test costs seconds, not
  // most of a minute, under the sanitizers.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 4 0 R >> >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", reference_array(5, nodes)};
  for (int i = 0; i < nodes; ++i) bodies.push_back(fmt::format("<< /T (f{}) /FT /Tx /Kids 4 0 R >>", i));
  const auto bytes = shared(make_pdf(bodies));
  const std::uint64_t objects = nodes + 4;

  auto document = varnosta::pdf::open_document(bytes, varnosta::pdf::SecurityCredentials::none(),
                                               inspection_decode_limit);
  ASSERT_TRUE(document);
  auto trailer = model_dictionary_from_cos(*document);
  ASSERT_TRUE(trailer);
  LazyObjectView lazy(*document, std::move(*trailer));
  brenvik::ModelLoadOptions options{brenvik::model_inspection_decode_limit, {}, std::nullopt,
                                    std::span<const std::uint8_t>(*bytes), false, nullptr};
  auto loaded = brenvik::load_document(std::move(options));
  ASSERT_TRUE(loaded) << loaded.error().message();
  const std::unique_ptr<DocumentView> model = make_model_document_view(std::move(*loaded));
  // The two structure readers the inspection uses: the object layer's and
  // the structure model's.
  const std::uint64_t budget = field_kids_budget / 8;
  for (DocumentView* view : {static_cast<DocumentView*>(&lazy), model.get()}) {
    const CountedInspection r = counted_inspection(*view, budget);
    EXPECT_TRUE(r.report.has_actions);  // the walk stopped: actions may hide in what it left
    EXPECT_TRUE(r.walk_stopped);
    EXPECT_LE(r.kids_examined, budget);
    // The walk went as far as its budget let it: past a hundred of the
    // 5000-element arrays.
    EXPECT_GE(r.kids_examined, budget - nodes);
    // A few readings for each element examined (the walk looks at a kid
    // before it knows it has seen it): the budget, not the 25 million
    // elements, bounds them.
    EXPECT_LE(r.reads, 4 * budget + 8 * objects) << "the walk read past its budget";
  }
}

TEST(InspectHostile, SharedNameTreeArrays) {
  // Embedded-file and destination trees whose nodes share one /Kids and
  // one /Names array.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Kids 4 0 R >> /Dests << /Kids 4 0 R >> >> "
      "/OpenAction (d) >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      reference_array(6, nodes), "[(d) [3 0 R /Fit] (f) << /F (f.txt) >>]"};
  for (int i = 0; i < nodes; ++i) bodies.push_back("<< /Kids 4 0 R /Names 5 0 R >>");
  const InspectionReport r = timed_inspection(make_pdf(bodies));
  // Both pairs of the shared /Names array, once.
  ASSERT_EQ(r.embedded_files.size(), 2u);
  EXPECT_EQ(r.embedded_files[0].name, "d");
  EXPECT_EQ(r.embedded_files[1].name, "f.txt");
  EXPECT_EQ(r.open_destination, (Destination{0, {ViewKind::Fit, {}}}));
}

}  // namespace

namespace {

// The inspection numbers pages as the renderer draws them: a node with Kids
// and no Type is a node whose pages count, and a page without Type is one,
// so a bookmark to the last page names page 3 of 3.
TEST(InspectHostile, PagesUnderANodeWithoutType) {
  const std::string text = make_pdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                     "<< /Parent 2 0 R /Kids [5 0 R 6 0 R] >>",
                                     "<< /Parent 4 0 R /MediaBox [0 0 20 10] >>",
                                     "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 30 10] >>",
                                     "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>",
                                     "<< /Title (Last) /Parent 7 0 R /Dest [6 0 R /Fit] >>"});
  for (StructureReaders readers :
       {StructureReaders::ObjectLayerFirst, StructureReaders::ModelOnly}) {
    auto r = inspect_document(shared(text), std::nullopt, readers);
    ASSERT_TRUE(r) << brenvik::open_error_text(r.error());
    ASSERT_EQ(r->pages.size(), 3u);
    EXPECT_EQ(r->pages[1].width, 20);
    ASSERT_EQ(r->outline.size(), 1u);
    EXPECT_EQ(r->outline[0].page, std::optional<std::uint64_t>(2));
  }
}

}  // namespace
