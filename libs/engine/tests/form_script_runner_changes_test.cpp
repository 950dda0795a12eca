// The runner over real XFA forms: instancing through the form object tree
// with the document's data and overrides, the relayout limit, and the
// writer of script changes (data rows, field values, overrides) judged
// with pikepdf, qpdf and xmllint.
#include "engine/form_script_runner.hpp"
#include "engine/form_script_steps.hpp"
#include "engine_fixtures.hpp"
#include "form_services_double.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "xfa/xfa_form.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace pdf = varnosta::pdf;
namespace xfa = varnosta::xfa;

// Both namespaces are default or bound on the packets that xfa_pdf builds. The XPath checks
// further down match by local-name(), so they need no prefix registered for either.
constexpr const char* data_ns = "http://www.xfa.org/schema/xfa-data/1.0/";
constexpr const char* template_ns = "http://www.xfa.org/schema/xfa-template/3.3/";

// A one-page XFA form: the XDP's packets (preamble and postamble last), the AcroForm
// held directly in the catalog or as object 3, a font (7) and the field
// bodies given (objects 8 on, each a merged text field and widget on the
// page).
std::string xfa_pdf(const std::string& template_body, const std::string& data, bool direct_acroform,
                    const std::vector<std::string>& fields = {}) {
  // Objects take their numbers from the order of the add calls, and the references are written out
  // by hand, so inserting or moving an add breaks the file. 1 is the catalog, 2 the page tree, 3
  // the AcroForm, 4 the template, 5 the datasets, 6 the page, 7 the font.
  PdfBuilder b;
  std::string refs;
  // The same list serves as the AcroForm's Fields and the page's Annots, since each field is
  // merged with its widget. Two fields give "8 0 R 9 0 R ", and with no fields both arrays are
  // empty.
  for (std::size_t i = 0; i < fields.size(); ++i) refs += fmt::format("{} 0 R ", 8 + i);
  // The preamble and postamble come after the fields, so their numbers move with the field count:
  // with one field (object 8) they are 9 and 10, with none they are 8 and 9.
  const std::string acroform = "<< /Fields [" + refs +
                               "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> "
                               "/XFA [(preamble) " + std::to_string(8 + fields.size()) +
                               " 0 R (template) 4 0 R (datasets) 5 0 R (postamble) " + std::to_string(9 + fields.size()) +
                               " 0 R] >>";
  b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm " + (direct_acroform ? acroform : std::string("3 0 R")) + " >>");
  b.add("<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
  // A directly held AcroForm leaves object 3 as an empty dictionary, which keeps the later numbers
  // the same in both shapes.
  b.add(direct_acroform ? "<< >>" : acroform);
  b.add(stream_body("", std::string("<template xmlns=\"") + template_ns + "\">" + template_body + "</template>"));
  b.add(stream_body("", std::string("<xfa:datasets xmlns:xfa=\"") + data_ns + "\"><xfa:data>" + data +
                            "</xfa:data></xfa:datasets>"));
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Widgets go down the page in steps of 30: the first spans 700 to 720, the second 670 to 690.
    // The index is unsigned, so the subtraction holds for up to 24 fields.
    b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /P 6 0 R /Rect [0 " + std::to_string(700 - 30 * i) + " 200 " +
          std::to_string(720 - 30 * i) + "] " + fields[i] + " >>");
  }
  b.add(stream_body("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"));
  b.add(stream_body("", "</xdp:xdp>"));
  return b.build();
}

// The text is copied into a shared buffer, so callers can pass a temporary string straight from a
// builder.
pdf::CosDocument open_text(const std::string& text) {
  auto document =
      pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

// A failed load is recorded with its error text and gives an empty form, so a caller can
// dereference the result either way.
std::shared_ptr<const xfa::XfaForm> form_of(const pdf::CosDocument& document) {
  auto loaded = xfa::load_form_template(document);
  EXPECT_TRUE(loaded) << (loaded ? "" : xfa::fmt_xfa_error(loaded.error()));
  return loaded ? loaded->form : std::make_shared<const xfa::XfaForm>();
}

// Writes the whole document out and returns the path, so the outside tools judge the written bytes
// and not the objects in memory. Tests that save more than once into a directory give each file
// its own name.
std::filesystem::path save(const pdf::CosDocument& document, const base_testing::TempDir& dir, const std::string& name) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes);
  const std::filesystem::path path = dir / name;
  write_file(path, std::string(bytes->begin(), bytes->end()));
  return path;
}

// pikepdf's answer to a small program over the file in argv[1].
std::string pikepdf_says(const std::filesystem::path& file, const std::string& program) {
  // The program finds the opened file as `p`. Its output comes back unchanged, so expected strings
  // include the newline that each print adds.
  const auto run = base_testing::run_command(
      "/usr/bin/python3 -c " + base_testing::shell_quote("import pikepdf, sys\np = pikepdf.open(sys.argv[1])\n" + program) +
          " " + file.string(),
      120);
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

// Tests that read a saved file back call this first, so that an absent tool is reported by its
// name and not as a comparison that fails later.
void require_tools() {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "Debian's python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
}

// The datasets packet of the file, by pikepdf, into `out`.
void extract_datasets(const std::filesystem::path& file, const std::filesystem::path& out) {
  // The XFA array alternates packet names and streams, so names sit at even indexes and each
  // stream follows its name. In xfa_pdf's array datasets is the third name: position 2 gives index
  // 4, and the stream is read from index 5.
  pikepdf_says(file, "x = p.Root.AcroForm.XFA\n"
                     "i = 2 * [str(x[k]) for k in range(0, len(x), 2)].index('datasets')\n"
                     "open(sys.argv[1] + '.xml', 'wb').write(x[i + 1].read_bytes())\n");
  // The program writes beside the PDF, as rows.pdf.xml for rows.pdf, and the result is then moved
  // to the name the caller chose.
  std::filesystem::rename(file.string() + ".xml", out);
}

// The result keeps the newline that xmllint prints after it, which is why expected values are
// written as "h\n" or "10000\n".
std::string xpath(const std::filesystem::path& xml, const std::string& expression) {
  const auto run = base_testing::run_command(
      "xmllint --xpath " + base_testing::shell_quote(expression) + " " + xml.string(), 120);
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

// The context holds only a pointer to the lists, so the lists must outlive the context and
// whatever runner is given it. The tests declare them in that order.
ScriptRunContext context_for(ScriptLists& lists) {
  ScriptRunContext context;
  context.lists = &lists;
  return context;
}

// Depth first, with the starting node itself tried before its children; null when no path matches.
// The pointer leads into the instance tree, so it is good only until that instance is released.
const InstanceNode* find_path(const InstanceNode& node, std::string_view path) {
  if (node.path == path) return &node;
  for (const InstanceNode& child : node.children) {
    if (const InstanceNode* found = find_path(child, path)) return found;
  }
  return nullptr;
}

// A subform repeated by its data (max 3, four data groups: three
// instances), a field with a script and a date picture, a page area, and a
// presence override written first through the runner's overrides writer.
TEST(FormScriptRunnerXfa, InstancesFromTheDataAndOverrides) {
  const std::string body =
      "<subform name=\"form1\"><pageSet><pageArea name=\"P1\"><contentArea w=\"8in\" h=\"10in\"/>"
      "<draw name=\"title\"/></pageArea></pageSet>"
      "<subform name=\"row\"><occur max=\"3\" initial=\"1\"/><field name=\"x\"><ui><textEdit/></ui>"
      "<event activity=\"change\"><script>x.rawValue = 1</script></event></field></subform>"
      "<field name=\"when\"><ui><dateTimeEdit/></ui><format><picture>date{MM/DD/YYYY}|date{YYYY-MM-DD}</picture>"
      "</format></field></subform>";
  std::string data = "<form1>";
  // The data holds v0 to v3 while the subform allows three occurrences, so v3 finds no instance.
  // With initial at 1, three rows can only come from the data.
  for (int i = 0; i < 4; ++i) data += fmt::format("<row><x>v{}</x></row>", i);
  data += "</form1>";
  pdf::CosDocument document =
      open_text(xfa_pdf(body, data, false, {"/T (when) /VNSom (form1[0].when[0])"}));
  // This has to come before the runner is made, because a new runner takes its overrides from the
  // document.
  ASSERT_EQ(write_xfa_overrides(document, {{{"form1[0].row[1].x[0]", "hidden"}}, {}}), std::nullopt);
  const auto form = form_of(document);
  ScriptLists lists;
  ScriptRunContext context = context_for(lists);
  FormScriptRunner runner = new_form_script_runner(document, *form, context, 3000);
  const FormInstance& instance = ensure_form_instance(runner);
  EXPECT_EQ(instance.root.label, "form1");
  // Only the root's direct children labelled "row" are gathered; the page area and the date field
  // are siblings of theirs.
  std::vector<std::uint64_t> indexes;
  for (const InstanceNode& child : instance.root.children) {
    if (child.label == "row") indexes.push_back(child.instance_index);
  }
  EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    const InstanceNode* x = find_path(instance.root, fmt::format("form1[0].row[{}].x[0]", i));
    ASSERT_NE(x, nullptr) << i;
    EXPECT_EQ(x->value, fmt::format("v{}", i));
    // The override names one occurrence, so row[1] is hidden while its siblings, made from the
    // same template field, stay visible.
    EXPECT_EQ(x->presence, i == 1 ? "hidden" : "visible");
  }
  // The page area's occurrence hangs under the root with its contents.
  const InstanceNode* area = find_path(instance.root, "P1[0]");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->label, "P1");
  EXPECT_EQ(area->presence, "visible");
  ASSERT_EQ(area->children.size(), 1u);
  EXPECT_EQ(area->children[0].label, "title");
  // One script in the template becomes one record per instance, in row order, each carrying the
  // full path of the node it belongs to.
  std::vector<std::string> script_nodes;
  for (const FormScript& s : instance.scripts) script_nodes.push_back(s.node + " " + s.activity);
  EXPECT_EQ(script_nodes, (std::vector<std::string>{"form1[0].row[0].x[0] change", "form1[0].row[1].x[0] change",
                                                    "form1[0].row[2].x[0] change"}));
  EXPECT_TRUE(lists.messages.empty());
  // Releasing drops the instance and the script records it shared.
  const std::weak_ptr<const xfa::ScriptProperties> shared = instance.root.script_properties;
  const long holders = shared.use_count();
  release_form_instance(runner);
  EXPECT_FALSE(runner.instance);
  EXPECT_LT(shared.use_count(), holders);
  // Asking again after a release builds the instance anew, with the same three scripts.
  EXPECT_EQ(ensure_form_instance(runner).scripts.size(), 3u);
  // The node path table and the date step run over the real form.
  EXPECT_EQ(xfa_script_services().field_node_paths(document),
            (std::vector<std::pair<std::string, std::string>>{{"form1[0].when[0]", "when"}}));
  // The picture has two alternatives and the first shapes the result: 2026-12-19 becomes
  // 12/19/2026, with or without a form passed in. Text already in the picture's form, or in a form
  // such as 19.12.2026, gives no replacement.
  EXPECT_EQ(xfa_date_value_for_fill(document, form.get(), "when", "2026-12-19"), "12/19/2026");
  EXPECT_EQ(xfa_date_value_for_fill(document, nullptr, "when", "2026-12-19"), "12/19/2026");
  EXPECT_EQ(xfa_date_value_for_fill(document, form.get(), "when", "12/19/2026"), std::nullopt);
  EXPECT_EQ(xfa_date_value_for_fill(document, form.get(), "when", "19.12.2026"), std::nullopt);
  drop_form_script_runner(std::move(runner));
}

// Past the 20,000 scripts (1,000 data groups of a subform with 21 scripted
// fields) or the 200,000 objects (the same with 201 fields, a heavy
// build): the note is pushed once in the run, however often the instance
// is built.
void expect_limit_noted_once(int fields_per_group, bool scripted) {
  // Each caller crosses just one limit. 21 scripted fields in 1000 groups make 21000 scripts but
  // only about 22000 objects; 201 plain fields make over 201000 objects and no scripts at all.
  std::string fields;
  for (int i = 0; i < fields_per_group; ++i) {
    fields += fmt::format("<field name=\"f{}\">{}</field>", i,
                          scripted ? "<event activity=\"exit\"><script>1</script></event>" : "");
  }
  std::string data = "<form1>";
  // An empty group is enough to call for an instance of the subform, so the data stays small while
  // the tree grows large.
  for (int i = 0; i < 1000; ++i) data += "<s/>";
  data += "</form1>";
  pdf::CosDocument document = open_text(xfa_pdf(
      "<subform name=\"form1\"><subform name=\"s\"><occur max=\"1000\"/>" + fields + "</subform></subform>", data, true));
  const auto form = form_of(document);
  ScriptLists lists;
  ScriptRunContext context = context_for(lists);
  FormScriptRunner runner = new_form_script_runner(document, *form, context, 3000);
  EXPECT_TRUE(ensure_form_instance(runner).truncated);
  if (scripted) {
    // The instance is cut at the limit and still usable: 20000 of the 21000 scripts are kept.
    EXPECT_EQ(runner.instance->scripts.size(), 20000u);
  }
  // The second build is cut short again and sets its flag again, but the message list lives
  // outside the instance and must still hold a single note.
  release_form_instance(runner);
  EXPECT_TRUE(ensure_form_instance(runner).truncated);
  EXPECT_EQ(lists.messages, std::vector<std::string>{"The form has more than 200000 objects or 20000 scripted events; "
                                                     "its scripts see only the first ones"});
  drop_form_script_runner(std::move(runner));
}

TEST(FormScriptRunnerXfa, ScriptLimitNotedOnce) { expect_limit_noted_once(21, true); }

TEST(HeavyFormScriptRunnerXfa, ObjectLimitNotedOnce) { expect_limit_noted_once(201, false); }

// The layouts a form under test was asked for, and what they answer.
class LayoutServices final : public EmptyFormScriptServices {
 public:
  // Mutable because the layout call that counts is const in the interface.
  mutable int layouts = 0;
  // Handed back by each successful layout; the runner puts them in the console list.
  std::vector<std::string> warnings;
  // While set, a layout is still counted but answers with this text as its error.
  std::optional<std::string> failure;

  // Instancing goes to the real services, so the runner can build instances here; only the layout
  // is replaced by a counter.
  std::unique_ptr<FormInstancing> start_instancing(const xfa::XfaForm& form, const XfaOverrides& overrides,
                                                   const xfa::XfaDataNode* data) const override {
    return xfa_script_services().start_instancing(form, overrides, data);
  }
  std::expected<std::vector<std::string>, std::string> lay_out_again(pdf::CosDocument&,
                                                                     const xfa::XfaForm&) const override {
    layouts += 1;
    if (failure) return std::unexpected(*failure);
    return warnings;
  }
};

TEST(FormScriptRunnerXfa, RelayoutLimit) {
  const std::string limit_message =
      "The form's scripts asked to lay it out again more than 50 times; the form is laid out once more when they "
      "finish";
  // The document has no XFA and the form is empty, which is enough because the layouts are only
  // counted.
  pdf::CosDocument document = open_text(simple_document(1).build());
  const xfa::XfaForm form;
  LayoutServices services;
  services.warnings = {"from the layout"};
  ScriptLists lists;
  ScriptRunContext context = context_for(lists);
  FormScriptRunner runner = new_form_script_runner(document, form, context, 3000, services);
  // Fifty relayouts lay the form out; each drops what the next reads anew.
  for (int i = 0; i < 50; ++i) {
    // The instance and the node index are filled before each relayout, so that finding them empty
    // afterwards means the relayout dropped them.
    ensure_form_instance(runner);
    form_node_index(runner);
    ASSERT_EQ(relayout_form(runner), std::nullopt);
    EXPECT_FALSE(runner.instance || runner.node_index || runner.name_table || runner.field_map);
  }
  EXPECT_EQ(services.layouts, 50);
  // Each of the fifty layouts returned one warning, and none was merged with another.
  EXPECT_EQ(lists.console.size(), 50u);
  EXPECT_TRUE(lists.messages.empty());
  // The 51st pushes the message and lays nothing out; a 52nd adds nothing.
  EXPECT_EQ(relayout_form(runner), std::nullopt);
  EXPECT_EQ(relayout_form(runner), std::nullopt);
  EXPECT_EQ(services.layouts, 50);
  EXPECT_EQ(lists.messages, std::vector<std::string>{limit_message});
  // The finishing step lays it out once more.
  ASSERT_TRUE((std::holds_alternative<std::array<std::uint64_t, 3>>(run_form_scripts(std::move(runner)))));
  EXPECT_EQ(services.layouts, 51);
  EXPECT_EQ(lists.messages, std::vector<std::string>{limit_message});
  // A layout that fails ends the relayout, and the run, with its text.
  services.failure = "the template laid out to no pages";
  FormScriptRunner failing = new_form_script_runner(document, form, context, 3000, services);
  // Setting the flag by hand makes the finishing step lay the form out without a script having
  // asked for it.
  failing.relayout_asked = true;
  EXPECT_EQ(run_form_scripts(std::move(failing)),
            (std::variant<std::array<std::uint64_t, 3>, std::string>(std::string("the template laid out to no pages"))));
}

xfa::SomPath som(std::string_view text) { return xfa::som_path_from_text(text); }

// A relayout writes the run's data value first, then lays the form out
// with it: the written file holds a page whose field shows the new value.
TEST(FormScriptRunnerXfa, RelayoutLaysOutTheWrittenData) {
  require_tools();
  base_testing::TempDir dir;
  // No AcroForm fields are passed in, so the field found at the end was made by the layout. The
  // 20pt field fits the 720pt content area, hence one page.
  pdf::CosDocument document = open_text(xfa_pdf(
      "<subform name=\"form1\" layout=\"tb\"><pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" "
      "w=\"540pt\" h=\"720pt\"/><medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
      "<field name=\"a\" w=\"300pt\" h=\"20pt\"><ui><textEdit/></ui></field></subform>",
      "<form1><a>old</a></form1>", false));
  const auto form = form_of(document);
  ScriptLists lists;
  ScriptRunContext context = context_for(lists);
  FormScriptRunner runner = new_form_script_runner(document, *form, context, 3000);
  // Filled directly, this queue plays the part of a script that has assigned the value.
  runner.instance_queue = {SetDataValue{som("form1[0].a[0]"), "new value"}};
  ASSERT_EQ(relayout_form(runner), std::nullopt);
  // The relayout must empty the queue once it is written, or the same change would be applied
  // again by the next write.
  EXPECT_TRUE(runner.instance_queue.empty());
  EXPECT_EQ(runner.relayouts, 1u);
  // The runner is dropped and not run to its end, so the saved file shows what the relayout alone
  // wrote.
  drop_form_script_runner(std::move(runner));
  const auto file = save(document, dir, "relayout.pdf");
  EXPECT_EQ(base_testing::run_command("qpdf --check " + file.string(), 120).status, 0);
  extract_datasets(file, dir / "relayout.xml");
  EXPECT_EQ(xpath(dir / "relayout.xml", "string(//*[local-name()='a'])"), "new value\n");
  // Only fields carrying /VNSom are listed, with the value each now has.
  EXPECT_EQ(pikepdf_says(file, "print(len(p.pages), [(str(f.T), str(f.get('/V', ''))) for f in p.Root.AcroForm.Fields "
                               "if '/VNSom' in f])\n"),
            "1 [('a', 'new value')]\n");
}

// The rows a queue asks for, before anything is written.
TEST(ScriptChanges, DataInstancePlans) {
  struct Case {
    const char* what;
    std::vector<DataInstanceOp> queue;
    std::uint64_t instances;
    bool instance_limit;
    bool name_limit;
  };
  std::vector<DataInstanceOp> many;
  // Each count uses a name of its own, e0 to e20, so none overlaps another. Together they ask for
  // 210000 rows, 10000 past the total limit.
  for (int i = 0; i < 21; ++i) many.push_back(SetRowCount{som("form1[0]"), fmt::format("e{}", i), 10000});
  // Ten million characters make the size of the names the limit that is met first: of ten rows
  // asked, three are planned and name_limit is set, with instance_limit left alone.
  const std::string long_name(10000000, 'n');
  const std::vector<Case> cases = {
      {"20000 rows asked", {SetRowCount{som("form1[0]"), "row", 20000}}, 10000, false, false},
      {"21 x 10000 rows", many, 200000, true, false},
      {"a smaller count adds nothing",
       {SetRowCount{som("form1[0]"), "row", 5}, SetRowCount{som("form1[0]"), "row", 3}},
       5,
       false,
       false},
      {"long names", {SetRowCount{som("form1[0]"), long_name, 10}}, 3, false, true},
  };
  for (const Case& c : cases) {
    const DataInstancePlan plan = plan_data_instances(c.queue);
    EXPECT_EQ(plan.instances, c.instances) << c.what;
    EXPECT_EQ(plan.instance_limit, c.instance_limit) << c.what;
    EXPECT_EQ(plan.name_limit, c.name_limit) << c.what;
  }
  // The rows of a count form a group of their own; a clear hands on what
  // was gathered, removes the path and starts the rows again at 0; a value
  // is labelled with every step.
  const DataInstancePlan plan = plan_data_instances(
      {SetRowCount{som("form1[0]"), "row", 2}, SetDataValue{som("form1[0].row[1].a[0]"), "v"},
       ClearRows{som("form1[0].row")}, SetRowCount{som("form1[0]"), "row", 1}});
  // A planned row is an entry with an empty value and its last member true; a plain value, as in
  // the second edit below, has it false.
  const auto row = [](std::uint64_t i) {
    return xfa::XfaDataValue{fmt::format("row[{}]", i), som(fmt::format("form1[0].row[{}]", i)), "", true};
  };
  // The order of the edits is compared too, because it carries meaning: if the removal came after
  // the last group, it would take away the new row[0] as well.
  EXPECT_EQ(plan.edits, (std::vector<xfa::XfaDataEdit>{
                            xfa::ValuesEdit{{row(0), row(1)}},
                            xfa::ValuesEdit{{xfa::XfaDataValue{"form1[0].row[1].a[0]", som("form1[0].row[1].a[0]"),
                                                               "v", false}}},
                            xfa::RemoveEdit{som("form1[0].row")}, xfa::ValuesEdit{{row(0)}}}));
}

// Rows written into the datasets packet: a count of 20000 writes 10000;
// twenty-one counts of 10000 write 200000 and warn once (a heavy write).
void expect_rows_written(bool many_rows) {
  require_tools();
  base_testing::TempDir dir;
  struct Case {
    const char* name;
    std::vector<DataInstanceOp> queue;
    std::string count;  // of the new elements, by xmllint
    std::size_t warnings;
  };
  std::vector<DataInstanceOp> many;
  // The first twenty counts fill the 200000 rows exactly, so the twenty-first is the one that
  // writes nothing and brings the warning.
  for (int i = 0; i < 21; ++i) many.push_back(SetRowCount{som("form1[0]"), fmt::format("e{}", i), 10000});
  const std::vector<Case> cases = {
      many_rows ? Case{"many", many, "200000\n", 1} : Case{"rows", {SetRowCount{som("form1[0]"), "row", 20000}}, "10000\n", 0},
  };
  for (const Case& c : cases) {
    // The head element is there before the run, so the checks at the end can tell that adding rows
    // leaves existing data as it was.
    pdf::CosDocument document =
        open_text(xfa_pdf("<subform name=\"form1\"><field name=\"head\"/></subform>", "<form1><head>h</head></form1>", false));
    // The form is left empty: the rows are written from the queue alone, into the document's own
    // datasets.
    const xfa::XfaForm form;
    ScriptLists lists;
    ScriptRunContext context = context_for(lists);
    FormScriptRunner runner = new_form_script_runner(document, form, context, 3000);
    runner.instance_queue = c.queue;
    ASSERT_TRUE((std::holds_alternative<std::array<std::uint64_t, 3>>(run_form_scripts(std::move(runner))))) << c.name;
    // The runner was moved into the call and is gone, so the outcome is read from the context.
    // This count is 1 for 10000 rows as for 200000, so it does not count rows.
    EXPECT_EQ(context.writer[0], 1u) << c.name;
    EXPECT_EQ(lists.console.size(), c.warnings) << c.name << ": " << fmt::format("{}", fmt::join(lists.console, " / "));
    if (c.warnings != 0) {
      EXPECT_EQ(lists.console.back(),
                "XFA data instances not written past 200000: the rows were added and removed too often");
    }
    const auto file = save(document, dir, std::string(c.name) + ".pdf");
    EXPECT_EQ(base_testing::run_command("qpdf --check " + file.string(), 120).status, 0) << c.name;
    const auto xml = dir / (std::string(c.name) + ".xml");
    extract_datasets(file, xml);
    EXPECT_EQ(base_testing::run_command("xmllint --noout " + xml.string(), 120).status, 0) << c.name;
    // Counts every child of form1 except head, whatever its name, so one expression serves both
    // the "row" elements and e0 to e20.
    EXPECT_EQ(xpath(xml, "count(//*[local-name()='form1']/*[local-name()!='head'])"), c.count) << c.name;
    EXPECT_EQ(xpath(xml, "string(//*[local-name()='head'])"), "h\n") << c.name;
  }
}

TEST(ScriptChanges, RowsWrittenIntoTheData) { expect_rows_written(false); }

TEST(HeavyScriptChanges, TwoHundredThousandRowsWarnOnce) { expect_rows_written(true); }

// Overrides and field values, with the AcroForm held directly in the
// catalog (a new catalog object) and as its own object (the catalog left
// alone).
TEST(ScriptChanges, OverridesAndFieldValues) {
  require_tools();
  base_testing::TempDir dir;
  for (const bool direct : {true, false}) {
    const std::string name = direct ? "direct" : "indirect";
    // Field b comes before a, as objects 8 and 9, so a value written by position in the queue or
    // by sorted name would not pass for one matched by field name.
    pdf::CosDocument document = open_text(
        xfa_pdf("<subform name=\"form1\"><field name=\"a\"/></subform>", "<form1><a/></form1>", direct,
                {"/T (b) /VNSom (form1[0].b[0])", "/T (a) /VNSom (form1[0].a[0])"}));
    // A copy of the catalog, object 1, taken before the run for the comparison after it.
    const pdf::CosObject catalog_before = *pdf::get_object(document, 1, 0);
    const xfa::XfaForm form;
    ScriptLists lists;
    ScriptRunContext context = context_for(lists);
    FormScriptRunner runner = new_form_script_runner(document, form, context, 3000);
    runner.overrides.presence = {{"form1[0].a[0]", "hidden"}, {"form1[0].b[0]", "invisible"}};
    // The maps are filled by hand here, so the flag that marks them as changed must be set along
    // with them.
    runner.overrides_changed = true;
    runner.value_changes = {{"b", "second"}, {"a", "first"}};
    ASSERT_TRUE((std::holds_alternative<std::array<std::uint64_t, 3>>(run_form_scripts(std::move(runner))))) << name;
    // A directly held AcroForm is part of the catalog, so changing it changes object 1. With an
    // AcroForm of its own, object 1 must compare equal to the copy.
    EXPECT_EQ(*pdf::get_object(document, 1, 0) == catalog_before, !direct) << name;
    const auto file = save(document, dir, name + ".pdf");
    EXPECT_EQ(base_testing::run_command("qpdf --check " + file.string(), 120).status, 0) << name;
    // The empty Access map must leave no entry behind. Values are listed in the order of Fields, b
    // first, and the last line shows that the AcroForm stays held the way it was.
    EXPECT_EQ(pikepdf_says(file, "o = p.Root.AcroForm.VNXfaOverrides\n"
                                 "print(sorted((str(k), str(v)) for k, v in o.Presence.items()), '/Access' in o)\n"
                                 "print([str(f.get('/V')) for f in p.Root.AcroForm.Fields])\n"
                                 "print(p.Root.AcroForm.is_indirect)\n"),
              fmt::format("[('/form1[0].a[0]', 'hidden'), ('/form1[0].b[0]', 'invisible')] False\n"
                          "['second', 'first']\n{}\n",
                          direct ? "False" : "True"))
        << name;
    // Both maps emptied: the entry goes.
    FormScriptRunner again = new_form_script_runner(document, form, context, 3000);
    // Two entries here show that the first run's overrides went into the document and are read
    // back by a new runner.
    EXPECT_EQ(again.overrides.presence.size(), 2u);
    again.overrides = {};
    again.overrides_changed = true;
    ASSERT_TRUE((std::holds_alternative<std::array<std::uint64_t, 3>>(run_form_scripts(std::move(again))))) << name;
    EXPECT_EQ(pikepdf_says(save(document, dir, name + "-empty.pdf"), "print('/VNXfaOverrides' in p.Root.AcroForm)\n"),
              "False\n")
        << name;
  }
  // An Access map alone writes no Presence, and at most 10000 entries.
  pdf::CosDocument document = open_text(xfa_pdf("<subform name=\"form1\"/>", "<form1/>", false));
  XfaOverrides overrides;
  // Padding to five digits makes the order of the names that of the numbers. Of f00000 to f10004
  // the first 10000 are kept, so f09999 is the last one written.
  for (int i = 0; i < 10005; ++i) overrides.access[fmt::format("form1[0].f{:05}[0]", i)] = "readOnly";
  ASSERT_EQ(write_xfa_overrides(document, overrides), std::nullopt);
  EXPECT_EQ(pikepdf_says(save(document, dir, "access.pdf"),
                         "o = p.Root.AcroForm.VNXfaOverrides\n"
                         "print(len(o.Access), '/Presence' in o, '/form1[0].f09999[0]' in o.Access)\n"),
            "10000 False True\n");
}

}  // namespace
