// Outline, actions, transitions, form fields, layers, fonts and names.
#include "inspect_support.hpp"

#include "brenvik/load_document.hpp"
#include "render/inspect/inspection_context.hpp"

#include <fmt/format.h>

namespace {

using namespace inspect_test;

TEST(InspectOutline, TreeColoursFlagsAndCycles) {
  // Items 5 (open, red, bold) with a child 6; 7 whose /Next loops to 5.
  const InspectionReport r = inspect_both(one_page_file(
      "/Outlines 4 0 R",
      {"<< /First 5 0 R >>",
       "<< /Title (One) /Dest [3 0 R /XYZ 10 20 0] /Count 3 /C [2 0.5 -1] /F 2 /First 6 0 R /Next 7 0 R >>",
       "<< /Title (Child) /A << /S /URI /URI (https://example.org/) >> /C [0 0 0] >>",
       "<< /Title (Two) /A << /S /GoTo /D [0 /FitR 100 200 50 80] >> /Count -3 /C [1 0] /F 1 /Next 5 0 R >>"}));
  ASSERT_EQ(r.outline.size(), 2u);
  const OutlineEntry& one = r.outline[0];
  EXPECT_EQ(one.title, "One");
  EXPECT_EQ(one.page, 0u);
  EXPECT_EQ(one.view.kind, ViewKind::XYZ);
  EXPECT_EQ(one.view.numbers[0], 10.0f);
  EXPECT_FALSE(one.view.numbers[2]);  // a zoom of 0 is none
  EXPECT_TRUE(one.open);
  EXPECT_TRUE(one.bold);
  EXPECT_FALSE(one.italic);
  EXPECT_EQ(one.colour, (std::array<float, 3>{1, 0.5f, 0}));
  ASSERT_EQ(one.children.size(), 1u);
  EXPECT_EQ(one.children[0].target, ActionInfo(UriAction{"https://example.org/"}));
  EXPECT_FALSE(one.children[0].colour);
  EXPECT_FALSE(one.children[0].page);
  const OutlineEntry& two = r.outline[1];
  EXPECT_EQ(two.page, 0u);
  EXPECT_EQ(two.view.kind, ViewKind::FitR);
  EXPECT_EQ(two.view.numbers, (std::array<std::optional<float>, 4>{50, 80, 100, 200}));
  EXPECT_FALSE(two.open);
  EXPECT_TRUE(two.italic);
  EXPECT_FALSE(two.colour);
  EXPECT_FALSE(r.outline_truncated);
}

TEST(InspectOutline, Limits) {
  // 10001 top-level items: 10000 listed. 34 levels: 33 listed.
  std::vector<std::string> wide = {"<< /First 5 0 R >>"};
  for (int i = 0; i < 10001; ++i) {
    wide.push_back(i + 1 < 10001 ? fmt::format("<< /Title (i) /Next {} 0 R >>", 6 + i) : "<< /Title (last) >>");
  }
  const InspectionReport w = inspect_both(one_page_file("/Outlines 4 0 R", wide));
  EXPECT_EQ(w.outline.size(), 10000u);
  EXPECT_TRUE(w.outline_truncated);

  std::vector<std::string> deep = {"<< /First 5 0 R >>"};
  for (int i = 0; i < 34; ++i) deep.push_back(i + 1 < 34 ? fmt::format("<< /Title (d) /First {} 0 R >>", 6 + i) : "<< >>");
  const InspectionReport d = inspect_both(one_page_file("/Outlines 4 0 R", deep));
  std::size_t levels = 0;
  for (const std::vector<OutlineEntry>* level = &d.outline; !level->empty(); level = &level->front().children) ++levels;
  EXPECT_EQ(levels, 33u);
  EXPECT_TRUE(d.outline_truncated);
}

TEST(ReadAction, Kinds) {
  struct Case {
    std::string action;
    std::optional<ActionInfo> expected;
  };
  const std::vector<Case> cases = {
      {"<< /S /GoTo /D (nowhere) >>", std::nullopt},
      {"<< /S /GoTo /D (here) >>", GoToAction{{0, {ViewKind::Fit, {}}}}},
      {"<< /S /GoToR /F (other.pdf) >>", OpenFileAction{"other.pdf", std::nullopt, false, std::nullopt}},
      {"<< /S /GoToR /F (other.pdf) /D (" + std::string(1025, 'x') + ") >>", NamedAction{"GoToR"}},
      {"<< /S /GoToR /F (other.pdf) /D [2 /FitH 5] /NewWindow true >>",
       OpenFileAction{"other.pdf", Destination{2, {ViewKind::FitH, {5.0f}}}, false, true}},
      {"<< /S /Launch /F (C:\\\\Docs\\\\Report.PDF) >>", OpenFileAction{"C:/Docs/Report.PDF", std::nullopt, true, std::nullopt}},
      {"<< /S /Launch /F (notes.txt) >>", NamedAction{"Launch"}},
      {"<< /S /Launch /F (a.pdf) /Win << /F (cmd.exe) >> >>", NamedAction{"Launch"}},
      {"<< /S /SetOCGState /State [/ON 5 0 R /Foo 6 0 R /Toggle 7 0 R] >>",
       SetLayerStateAction{{{LayerState::On, {5, 0}}, {LayerState::Toggle, {7, 0}}}, true}},
      {"<< /S /Named /N /NextPage >>", NamedAction{"Named"}},
      {"<< /S /JavaScript /JS (app.alert(1)) >>", NamedAction{"JavaScript"}},
      {"<< /S (URI) >>", std::nullopt},
  };
  const std::string text = one_page_file("/Names << /Dests << /Names [(here) [3 0 R /Fit]] >> >>");
  for (const Case& c : cases) {
    // Parse the action through the structure model's own reader: a file
    // holding it as object 4.
    const std::string file = one_page_file("/Names << /Dests << /Names [(here) [3 0 R /Fit]] >> >>", {c.action});
    brenvik::ModelLoadOptions options{brenvik::model_inspection_decode_limit, {}, std::nullopt, {}, false, nullptr};
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    options.buffer = bytes;
    auto loaded = brenvik::load_document(std::move(options));
    ASSERT_TRUE(loaded);
    InspectionContext context = new_inspection_context(make_model_document_view(std::move(*loaded)));
    auto dict = context.source().get_dictionary({4, 0});
    ASSERT_TRUE(dict) << c.action;
    std::uint64_t budget = 1000;
    EXPECT_EQ(read_action(context, **dict, budget), c.expected) << c.action;
  }
  (void)text;
}

}  // namespace
