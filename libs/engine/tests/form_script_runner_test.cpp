// The form-script runner through its seam: the scripts an event selects are
// counted as skipped and summed up in one message, page areas are counted
// from the pages and the fields' node paths, and the batch's small steps.
#include "engine/form_script_runner.hpp"
#include "engine/form_script_steps.hpp"
#include "engine_fixtures.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace forms = varnosta::forms;
namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;

// A form given by the test: its page areas, the fields' node paths, the
// scripts of its root and the instancing calls it was asked for.
class TestServices final : public FormScriptServices {
 public:
  // The position in this list is the area number that page_area() is later asked for. An empty
  // optional is an area without a name, and a name may occur twice.
  std::vector<std::optional<std::string>> areas;
  std::vector<std::pair<std::string, std::string>> paths;
  std::vector<FieldSomEntry> table;
  std::vector<FormScript> scripts;
  bool truncated = false;
  // Mutable because start_instancing() is const and Instancing holds only a const reference, yet
  // each request has to be counted.
  mutable std::map<std::size_t, std::uint64_t> instanced;  // area -> occurrences asked
  // The key is a node path such as form1[0].when[0], not the field's name. The value may list
  // several pictures split by bars.
  std::map<std::string, std::string> dates;                 // path -> picture

  std::vector<std::optional<std::string>> page_areas(const xfa::XfaForm&) const override { return areas; }
  std::optional<std::string> held_apart_area(const xfa::XfaForm&) const override { return "Apart"; }
  std::vector<std::pair<std::string, std::string>> field_node_paths(const pdf::CosDocument&) const override {
    return paths;
  }
  std::vector<FieldSomEntry> field_som_table(const pdf::CosDocument&) const override { return table; }
  XfaOverrides read_overrides(const pdf::CosDocument&) const override { return {}; }
  std::optional<xfa::XfaDataNode> read_datasets(const pdf::CosDocument&) const override { return std::nullopt; }
  std::unique_ptr<FormInstancing> start_instancing(const xfa::XfaForm&, const XfaOverrides&,
                                                   const xfa::XfaDataNode*) const override {
    // The returned object refers back to this one, so the services must outlive whatever holds the
    // instancing.
    return std::make_unique<Instancing>(*this);
  }
  std::expected<std::vector<std::string>, std::string> lay_out_again(pdf::CosDocument&,
                                                                     const xfa::XfaForm&) const override {
    return std::vector<std::string>{};
  }
  std::shared_ptr<const xfa::XfaForm> load_form(const pdf::CosDocument&) const override {
    // An empty form rather than null, so a caller that loads the form gets an object it can pass
    // on to date_field_picture().
    return std::make_shared<const xfa::XfaForm>();
  }
  std::optional<std::string> date_field_picture(const xfa::XfaForm&, std::string_view path) const override {
    const auto found = dates.find(std::string(path));
    if (found == dates.end()) return std::nullopt;
    return found->second;
  }
  bool is_date_picture(std::string_view picture) const override { return picture.find("YYYY") != std::string_view::npos; }
  // Reads MM/DD/YYYY and YYYY-MM-DD, writes either.
  std::optional<std::string> rewrite_date(std::string_view value, std::string_view picture) const override {
    // No picture is passed, so either of the two layouts is accepted; a value in neither gives
    // nullopt.
    const auto parts = read(value);
    if (!parts) return std::nullopt;
    return write(*parts, picture);
  }
  std::optional<std::string> reformat_date_value(std::string_view value,
                                                 const std::vector<std::string>& alternatives) const override {
    // Each date alternative is tried strictly in its own layout, and the first that reads the
    // value decides. With MM/DD/YYYY and YYYY-MM-DD, the value 2026-12-19 fails the first, is read
    // by the second and is written in the front one as 12/19/2026.
    for (const std::string& alternative : alternatives) {
      if (!is_date_picture(alternative)) continue;
      const auto parts = read(value, alternative);
      // Inside the loop the list has at least one entry, so front() is valid here. Output takes
      // the front picture, whichever alternative matched.
      if (parts) return write(*parts, alternatives.front());
    }
    return std::nullopt;
  }

 private:
  class Instancing final : public FormInstancing {
   public:
    explicit Instancing(const TestServices& services) : services_(services) {}
    InstancedNodes root() override {
      InstancedNodes out;
      // One bare node stands for the root. The scripts beside it are the test's own list, passed
      // on unchanged, in order.
      out.nodes.emplace_back();
      out.scripts = services_.scripts;
      out.truncated = services_.truncated;
      return out;
    }
    InstancedNodes page_area(std::size_t area, std::string_view) override {
      // The index operator starts a new area at zero, so an area nobody asks for has no entry at
      // all. Comparing the whole map therefore also proves that no other area was requested.
      services_.instanced[area] += 1;
      InstancedNodes out;
      out.nodes.emplace_back();
      return out;
    }

   private:
    const TestServices& services_;
  };
  using Parts = std::array<std::string, 3>;  // year, month, day
  // An empty picture accepts both layouts, a given one only its own. The length is tested before
  // any character is indexed, so short values are refused without reading past their end. For
  // 12/19/2026 the pieces at 6, 0 and 3 give 2026, 12 and 19. Digits are not checked.
  static std::optional<Parts> read(std::string_view value, std::string_view picture = {}) {
    if ((picture.empty() || picture == "MM/DD/YYYY") && value.size() == 10 && value[2] == '/') {
      return Parts{std::string(value.substr(6)), std::string(value.substr(0, 2)), std::string(value.substr(3, 2))};
    }
    // The year comes first here, so the dash is looked for at index 4: 2026-12-19 splits at 0, 5
    // and 8 into the same three parts as the slashed form.
    if ((picture.empty() || picture == "YYYY-MM-DD") && value.size() == 10 && value[4] == '-') {
      return Parts{std::string(value.substr(0, 4)), std::string(value.substr(5, 2)), std::string(value.substr(8))};
    }
    return std::nullopt;
  }
  // Any picture other than exactly MM/DD/YYYY is written as year-month-day; there is no failure
  // result.
  static std::string write(const Parts& p, std::string_view picture) {
    if (picture == "MM/DD/YYYY") return p[1] + "/" + p[2] + "/" + p[0];
    return p[0] + "-" + p[1] + "-" + p[2];
  }
};

// Builds a new one-page document on each call, so what one run does to its document cannot show up
// in the next.
pdf::CosDocument blank_document() {
  const std::string text = simple_document(1).build();
  auto bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

TEST(FormScriptRunner, FieldEventsSumUpInOneMessage) {
  TestServices services;
  // The table links the names a caller uses to node paths: a and b are listed, while c has a
  // script below but no entry here.
  services.table = {{"form1[0].a[0]", "a", {5, 0}}, {"form1[0].b[0]", "b", {6, 0}}};
  // Of these five scripts the change and validate of a and b make the four expected in the
  // message. The click on c belongs to neither the named fields nor a field event.
  services.scripts = {{"form1[0].a[0]", "change", "x", {}, 0}, {"form1[0].a[0]", "validate", "x", {}, 0},
                      {"form1[0].b[0]", "change", "x", {}, 0}, {"form1[0].b[0]", "validate", "x", {}, 0},
                      {"form1[0].c[0]", "click", "x", {}, 0}};
  const xfa::XfaForm form;
  // The seconds in the message grow with the factor: 3 at factor 1, 6 at factor 2. Document, lists
  // and context are made anew in each round, so each list holds just its own message.
  for (const auto& [factor, seconds] : {std::pair{1u, 3}, std::pair{2u, 6}}) {
    pdf::CosDocument document = blank_document();
    ScriptLists lists;
    ScriptRunContext context;
    context.lists = &lists;
    context.time_factor = factor;
    // The last name has no table entry. It neither fails the run nor changes the count of four.
    const std::vector<std::string> names = {"a", "b", "not-in-the-form"};
    EXPECT_EQ(run_field_events(document, form, names, context, services), std::nullopt);
    EXPECT_EQ(lists.messages,
              std::vector<std::string>{fmt::format(
                  "The form's scripts were stopped: the scripts took more than {} seconds; 4 more were skipped", seconds)});
  }
  // A form without scripts says nothing.
  TestServices quiet;
  pdf::CosDocument document = blank_document();
  ScriptLists lists;
  ScriptRunContext context;
  context.lists = &lists;
  EXPECT_EQ(run_field_events(document, form, std::vector<std::string>{"a"}, context, quiet), std::nullopt);
  // Nothing selected means no message at all, rather than one that reports zero skipped scripts.
  EXPECT_TRUE(lists.messages.empty());
}

TEST(FormScriptRunner, NodeActivities) {
  TestServices services;
  // Both the click and the exit sit on go, and sum has the only calculation, so the counts below
  // show which activity also takes in calculations.
  services.scripts = {{"form1[0].go[0]", "click", "x", {}, 0}, {"form1[0].sum[0]", "calculate", "x", {}, 0},
                      {"form1[0].go[0]", "exit", "x", {}, 0}};
  const xfa::XfaForm form;
  pdf::CosDocument document = blank_document();
  ScriptLists lists;
  ScriptRunContext context;
  context.lists = &lists;
  context.time_factor = 2;
  // Asking for a click on a node without one is answered with a text outcome. The calculation on
  // sum is not counted then either, as the list stays empty.
  EXPECT_EQ(run_node_activity(document, form, "form1[0].x[0]", "click", context, services),
            RunnerOutcome(std::string("form1[0].x[0] has no click script")));
  EXPECT_TRUE(lists.messages.empty());
  // The click and the calculation are skipped; the budget named is the
  // 3000 ms × factor in force at the end, not the event's 5000.
  EXPECT_EQ(run_node_activity(document, form, "form1[0].go[0]", "click", context, services),
            RunnerOutcome(std::array<std::uint64_t, 3>{}));
  EXPECT_EQ(lists.messages, std::vector<std::string>{
                                "The form's scripts were stopped: the scripts took more than 6 seconds; 2 more were "
                                "skipped"});
  lists.messages.clear();
  // A focus event differs from a click here: a node without an exit script is no error, just three
  // zeros and no message.
  EXPECT_EQ(run_field_focus_event(document, form, "form1[0].x[0]", "exit", context, services),
            RunnerOutcome(std::array<std::uint64_t, 3>{}));
  EXPECT_TRUE(lists.messages.empty());
  EXPECT_EQ(run_field_focus_event(document, form, "form1[0].go[0]", "exit", context, services),
            RunnerOutcome(std::array<std::uint64_t, 3>{}));
  EXPECT_EQ(lists.messages.size(), 1u);
}

TEST(FormScriptRunner, FullMessageListCountsTheNote) {
  TestServices services;
  // The root reports its nodes as cut short, and this flag stays set for both runners of this
  // test.
  services.truncated = true;
  services.scripts = {{"n", "calculate", "x", {}, 0}};
  const xfa::XfaForm form;
  pdf::CosDocument document = blank_document();
  ScriptLists lists;
  // The list is filled to 100 entries beforehand. The two closing notes are still added, which
  // makes 102, while one other message is only counted as left out.
  lists.messages.assign(100, "earlier");
  ScriptRunContext context;
  context.lists = &lists;
  // The budget is given in milliseconds: 3000 appears as 3 seconds in the note, with the context's
  // time factor left at its default.
  FormScriptRunner runner = new_form_script_runner(document, form, context, 3000, services);
  // Calculations have to be run first, since run_form_scripts() takes the runner by move and ends
  // its use.
  ASSERT_EQ(run_calculations(runner), std::nullopt);
  // The extra parentheses keep the comma in the array type from splitting the macro's argument in
  // two.
  ASSERT_TRUE((std::holds_alternative<std::array<std::uint64_t, 3>>(run_form_scripts(std::move(runner)))));
  ASSERT_EQ(lists.messages.size(), 102u);
  EXPECT_EQ(lists.messages[100], "The form's scripts were stopped: the scripts took more than 3 seconds; 1 more were skipped");
  EXPECT_EQ(lists.messages[101], "The form's scripts produced too much output; 1 more messages were left out");
  // A run marked timed out names it.
  ScriptLists timed;
  ScriptRunContext timed_context;
  timed_context.lists = &timed;
  // With this flag the note says that one script ran too long and names no number of seconds,
  // though the budget is again 3000.
  timed_context.timed_out = true;
  FormScriptRunner again = new_form_script_runner(document, form, timed_context, 3000, services);
  ASSERT_EQ(run_calculations(again), std::nullopt);
  (void)run_form_scripts(std::move(again));
  EXPECT_EQ(timed.messages.back(), "The form's scripts were stopped: one ran too long; 1 more were skipped");
}

TEST(FormScriptRunner, TimeoutTurnsTheScriptsOff) {
  // Pins the length of the fixed text, so an edit to the message has to be made here too.
  EXPECT_EQ(script_timeout_message.size(), 128u);
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  // Any non-null runtime will do; it is set so that its release after the timeout can be seen.
  d.script_runtime = std::make_shared<const xfa::XfaForm>();
  ScriptLists lists;
  lists.messages.push_back("from the run");
  // Merging without a timeout leaves scripts on. Only the second call, with true, turns them off,
  // drops the runtime and puts the timeout text last in the log.
  merge_script_outcome(d, lists, false);
  EXPECT_FALSE(d.scripts_off);
  merge_script_outcome(d, lists, true);
  EXPECT_TRUE(d.scripts_off);
  EXPECT_EQ(d.script_runtime, nullptr);
  EXPECT_EQ(d.script_log.messages.back(), script_timeout_message);
}

// Pages made by pikepdf: 600 of area P1, two of P2, one of the area held
// apart, one of an area the form lacks.
TEST(FormScriptRunner, PageAreasCountedFromPagesAndPaths) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "Debian's python3-pikepdf");
  base_testing::TempDir dir;
  // The area name is stored as a string on each page dictionary. Order matters: with 600 P1 pages
  // in front, the P2 pages start at index 600, past the 500 that are walked.
  const std::string program =
      "import pikepdf, sys\n"
      "p = pikepdf.new()\n"
      "names = ['P1'] * 600 + ['P2', 'P2', 'Apart', 'Other']\n"
      "for n in names:\n"
      "  p.add_blank_page()\n"
      "  p.pages[-1].obj.VNXfaArea = pikepdf.String(n)\n"
      "p.save(sys.argv[1])\n";
  const auto made = base_testing::run_command(
      "/usr/bin/python3 -c " + base_testing::shell_quote(program) + " " + (dir / "areas.pdf").string(), 120);
  ASSERT_EQ(made.status, 0) << made.output;
  std::ifstream in(dir / "areas.pdf", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document =
      pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()), pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  TestServices services;
  // Indexes 0 to 7 are the keys of the map expected below. Index 6 has no name, 7 is the area held
  // apart, and the page named Other matches none of them.
  services.areas = {"P1", "P2", "P3", "P4", "Twin", "Twin", std::nullopt, "Apart"};
  // An index in a path asks for one occurrence more than its number: P2[1] needs 2 and P3[+2]
  // needs 3. Twin[7] does not raise the count, because two areas share that name.
  services.paths = {{"P3[+2].x[0]", "x"}, {"P4[-2].y[0]", "y"}, {"P2[1].z[0]", "z"}, {"Twin[7].w[0]", "w"}};
  const xfa::XfaForm form;
  ScriptLists lists;
  ScriptRunContext context;
  context.lists = &lists;
  FormScriptRunner runner = new_form_script_runner(*document, form, context, 3000, services);
  // The instance is a reference obtained from the runner, so it is read only until the runner is
  // dropped below.
  const FormInstance& instance = ensure_form_instance(runner);
  // The kids walked stop after 500; P2's pages lie beyond them, its path
  // asks for 2; +2 counts 3, -2 nothing; twins once each.
  EXPECT_EQ(services.instanced, (std::map<std::size_t, std::uint64_t>{
                                    {0, 500}, {1, 2}, {2, 3}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}));
  // The sum of the counts above: 500 + 2 + 3 and one each for the five remaining areas.
  EXPECT_EQ(instance.root.children.size(), 510u);
  // Children follow the order of the areas. P1 fills 0 to 499, so the first P2 is at 500 and
  // numbering starts again at 0.
  EXPECT_EQ(instance.root.children[500].path, "P2[0]");
  EXPECT_EQ(instance.root.children.back().label, "Apart");
  // Gives the runner up without running its scripts; the instance must not be used after this.
  drop_form_script_runner(std::move(runner));
  // The sign is accepted and dropped, giving 2. A negative index and a missing one both give
  // nullopt, not zero.
  EXPECT_EQ(page_area_index("P3[+2].x"), (std::optional<std::pair<std::string, std::uint64_t>>{{"P3", 2}}));
  EXPECT_EQ(page_area_index("P3[-2].x"), std::nullopt);
  EXPECT_EQ(page_area_index("P3.x"), std::nullopt);
}

TEST(BatchFormSteps, ChangedFieldsDatesAndPictures) {
  // Names are gathered from nested batches as well, so b is found inside inner. The deletion of c
  // adds no name, here or on its own.
  const EditAction batch = RunBatch{"b", {FillField{"a", forms::TextValue{"1"}}, ClearForm{},
                                          RunBatch{"inner", {FillField{"b", forms::TextValue{"2"}}}}, DeleteField{"c"}}};
  EXPECT_EQ(collect_changed_fields(batch), (ChangedFields{{"a", "b"}, true}));
  EXPECT_EQ(collect_changed_fields(DeleteField{"c"}), ChangedFields{});
  // Only bars outside quotes and braces split. Of the five bars here, the one in 'a|b' and the one
  // in {x|{y}} stay, which leaves four parts. Quotes and braces are kept in the result.
  EXPECT_EQ(picture_alternatives("date{MM/DD/YYYY}|'a|b'|{x|{y}}|Z"),
            (std::vector<std::string>{"date{MM/DD/YYYY}", "'a|b'", "{x|{y}}", "Z"}));
  TestServices services;
  services.paths = {{"form1[0].when[0]", "when"}, {"form1[0].text[0]", "text"}};
  services.dates = {{"form1[0].when[0]", "MM/DD/YYYY|YYYY-MM-DD"}};
  const pdf::CosDocument document = blank_document();
  // The name leads to its node path and from there to the pictures. The value fits the second
  // alternative and comes back in the first.
  EXPECT_EQ(xfa_date_value_for_fill(document, nullptr, "when", "2026-12-19", services), "12/19/2026");
  // A value already in the first picture gives nullopt: there is nothing to change.
  EXPECT_EQ(xfa_date_value_for_fill(document, nullptr, "when", "12/19/2026", services), std::nullopt);
  // This field has a path but no entry in dates, so its text is left alone even though it looks
  // like a date.
  EXPECT_EQ(xfa_date_value_for_fill(document, nullptr, "text", "2026-12-19", services), std::nullopt);
  EXPECT_EQ(xfa_date_value_for_fill(document, nullptr, "when", "2026-12-19"), std::nullopt);
  const std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R'};
  EXPECT_EQ(xfa_picture_content_type(webp), "");
  EXPECT_EQ(xfa_picture_content_type(png), "image/png");
  EXPECT_EQ(grouped_text_or_refusal(std::nullopt).error().text(), "this page has no supported grouped text to prepare");
  // The search goes by the second member of the pair. Two entries have b, and the earlier one
  // wins.
  EXPECT_EQ(find_field_node_path({{"p1", "a"}, {"p2", "b"}, {"p3", "b"}}, "b"),
            (std::optional<std::pair<std::string, std::string>>{{"p2", "b"}}));
}

TEST(BatchFormSteps, StateForValue) {
  PdfBuilder b;
  // Objects are numbered in the order they are added, starting at 1, and the references rely on
  // it. An object put in between would shift all later numbers.
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 7 0 R 9 0 R] >> >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 8 0 R 10 0 R 11 0 R] >>");
  // 4: a radio group whose Opt names the kids' states 0 and 1
  b.add("<< /FT /Btn /Ff 49152 /T (r) /Opt [(north) (south)] /Kids [5 0 R 6 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 20 20] /P 3 0 R /AP << /N << /0 12 0 R /Off 12 0 R >> >> >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [30 0 50 20] /P 3 0 R /AP << /N << /1 12 0 R /Off 12 0 R >> >> >>");
  // 7: a check box with two options and three widgets
  b.add("<< /FT /Btn /T (c) /Opt [(x) (y)] /Kids [8 0 R 10 0 R 11 0 R] >>");
  // All three widgets of this group share the state name On, so the two options cannot be matched
  // to widgets one by one.
  b.add("<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 30 20 50] /P 3 0 R /AP << /N << /On 12 0 R /Off 12 0 R >> >> >>");
  // This is object 9, a field and its widget in one dictionary. It has no options and no
  // appearance states.
  b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [0 60 100 80] /P 3 0 R >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [30 30 50 50] /P 3 0 R /AP << /N << /On 12 0 R /Off 12 0 R >> >> >>");
  b.add("<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [60 30 80 50] /P 3 0 R /AP << /N << /On 12 0 R /Off 12 0 R >> >> >>");
  // Object 12, one empty appearance stream that all the button states above point to.
  b.add("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream");
  const std::string text = b.build();
  auto document =
      pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()), pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  const forms::FormFields fields = forms::read_form_fields(*document);
  // Looks a field up by its full name and returns a reference into fields, which must therefore
  // stay alive. A name that is not found gives the first field.
  const auto field = [&](const std::string& name) -> const forms::FormField& {
    for (const forms::FormField& f : fields.fields) {
      if (f.full_name == name) return f;
    }
    return fields.fields.front();
  };
  // Options and kids pair up by position: north goes with the first kid's state 0, south with the
  // second kid's state 1.
  EXPECT_EQ(button_option_states(*document, {4, 0}),
            (std::vector<ButtonOptionState>{{"north", "0", "0"}, {"south", "1", "1"}}));
  // The option text south is turned into state 1, whether the group's object is named or left out
  // as in the next check.
  EXPECT_EQ(state_for_value(*document, field("r"), pdf::CosObjectId{4, 0}, "south"), "1");
  EXPECT_EQ(state_for_value(*document, field("r"), std::nullopt, "south"), "1");
  // Without a pairing of options and widgets the value comes back as given, be it an option text
  // such as y or a state name such as On.
  EXPECT_EQ(state_for_value(*document, field("c"), std::nullopt, "y"), "y");
  EXPECT_EQ(state_for_value(*document, field("c"), std::nullopt, "On"), "On");
  EXPECT_EQ(state_for_value(*document, field("t"), std::nullopt, "south"), "south");
}

}  // namespace
