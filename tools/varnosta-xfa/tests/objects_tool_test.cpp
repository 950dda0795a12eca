#include "objects_command.hpp"
#include "xfa_tool_testing.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <pdf/open_document.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace varnosta::xfa_tool {
namespace {

using namespace tool_testing;
using json = nlohmann::json;

struct ShownObject {
  std::string kind;  // "subform", "field" or "exclGroup"
  std::string path;  // names without indexes
  friend bool operator==(const ShownObject&, const ShownObject&) = default;
  friend auto operator<=>(const ShownObject&, const ShownObject&) = default;
};

std::ostream& operator<<(std::ostream& out, const ShownObject& o) { return out << o.kind << " " << o.path; }

json objects_of(const std::filesystem::path& pdf) {
  const std::string bytes = base_testing::read_file_text(pdf);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                     pdf::SecurityCredentials::none());
  EXPECT_TRUE(document.has_value()) << pdf;
  if (!document) return json();
  const Listing listing = objects_listing(*document);
  EXPECT_TRUE(listing.ok) << listing.errors;
  return json::parse(listing.out, nullptr, false);
}

bool unnamed(const json& node) {
  const std::string label = node.at("label").get<std::string>();
  return label == "#subform" || label == "field" || label == "group" || label == "#area";
}

// Our side: the named subforms, exclusion groups and fields of the tree
// that are not hidden or inactive (nor inside such an object), paths
// without indexes; page area objects under their page area's name.
void collect(const json& nodes, std::vector<ShownObject>& out) {
  for (const json& n : nodes) {
    const std::string presence = n.at("presence").get<std::string>();
    if (presence == "hidden" || presence == "inactive") continue;
    const std::string kind = n.at("kind").get<std::string>();
    if ((kind == "subform" || kind == "field" || kind == "exclGroup") && !unnamed(n)) {
      out.push_back({kind, without_indexes(n.at("path").get<std::string>())});
    }
    collect(n.at("children"), out);
  }
}

std::vector<ShownObject> our_objects(const json& listing) {
  std::vector<ShownObject> out;
  collect(listing.at("objects"), out);
  for (const json& page : listing.at("pageAreas")) collect(page.at("children"), out);
  return out;
}

struct PdfjsReading {
  std::vector<ShownObject> objects;
  std::string error;     // pdf.js could not read the form
  bool no_html = false;  // it shows the static pages, no XFA HTML
};

PdfjsReading pdfjs_objects(const std::filesystem::path& pdf) {
  const auto r = base_testing::run_command(
      base_testing::shell_quote(node_program()) + " " + base_testing::shell_quote(tests_dir + "/pdfjs_objects.mjs") +
          " " + base_testing::shell_quote((web_dir() / "node_modules/pdfjs-dist").string()) + " " +
          base_testing::shell_quote(pdf.string()),
      300, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << r.output;
  PdfjsReading out;
  const auto parsed = json::parse(r.output, nullptr, false);
  if (parsed.is_object() && parsed.contains("error")) {
    out.error = parsed.at("error").get<std::string>();
    return out;
  }
  out.no_html = parsed.is_null();
  if (out.no_html) return out;
  EXPECT_TRUE(parsed.is_array()) << pdf << ": " << r.output;
  if (!parsed.is_array()) return out;
  for (const json& o : parsed) out.objects.push_back({o.at("kind").get<std::string>(), o.at("path").get<std::string>()});
  return out;
}

struct Difference {
  bool ours;  // in our list only (else in pdf.js's only)
  ShownObject object;
  int count;
  const char* reason;
};

// Both lists as sorted multisets, after the listed differences are taken
// out of their side (each must still be there, as often as listed).
void expect_same_objects(std::vector<ShownObject> ours, std::vector<ShownObject> theirs,
                         const std::vector<Difference>& differences, const std::string& name) {
  for (const Difference& d : differences) {
    std::vector<ShownObject>& side = d.ours ? ours : theirs;
    for (int k = 0; k < d.count; ++k) {
      const auto at = std::find(side.begin(), side.end(), d.object);
      EXPECT_NE(at, side.end()) << name << ": the listed difference is gone: " << d.object << " (" << d.reason << ")";
      if (at != side.end()) side.erase(at);
    }
  }
  std::ranges::sort(ours);
  std::ranges::sort(theirs);
  EXPECT_EQ(ours, theirs) << name;
}

const char* head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">\n"
                   "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">\n";
const char* page_set =
    "<pageSet><pageArea name=\"Page1\"><contentArea x=\"0.25in\" y=\"0.25in\" w=\"8in\" h=\"10.5in\"/>"
    "<medium stock=\"letter\" short=\"8.5in\" long=\"11in\"/>"
    "<field name=\"PageNo\" w=\"1in\" h=\"9pt\"><ui><numericEdit/></ui></field></pageArea></pageSet>\n";

// Rows and capped groups repeated by the data, a subform the data does not
// reach, an unnamed subform, an exclusion group and a hidden field.
std::string repeated_form() {
  return std::string(head) + "<subform name=\"form1\" layout=\"tb\" locale=\"en_US\">" + page_set +
         "<subform name=\"head\" layout=\"tb\"><field name=\"title\" w=\"3in\" h=\"12pt\"/></subform>"
         "<subform name=\"row\" layout=\"lr-tb\" w=\"7in\"><occur min=\"0\" max=\"-1\"/>"
         "<field name=\"item\" w=\"2in\" h=\"12pt\"/><field name=\"qty\" w=\"1in\" h=\"12pt\"><ui><numericEdit/></ui>"
         "</field></subform>"
         "<subform name=\"cap\" layout=\"tb\"><occur max=\"2\"/><field name=\"note\" w=\"2in\" h=\"12pt\"/></subform>"
         "<subform name=\"spare\" layout=\"tb\"><occur max=\"-1\" initial=\"2\"/><field name=\"s\" w=\"2in\" h=\"12pt\"/>"
         "</subform>"
         "<subform layout=\"tb\"><field name=\"inner\" w=\"2in\" h=\"12pt\"/></subform>"
         "<exclGroup name=\"choice\" layout=\"tb\"><field name=\"yes\" w=\"1in\" h=\"12pt\"><ui><checkButton/></ui>"
         "<items><text>Y</text></items></field><field name=\"no\" w=\"1in\" h=\"12pt\"><ui><checkButton/></ui>"
         "<items><text>N</text></items></field></exclGroup>"
         "<field name=\"gone\" w=\"1in\" h=\"12pt\" presence=\"hidden\"/>"
         "</subform>\n</template>\n"
         "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
         "<head><title>T</title></head><row><item>a</item><qty>1</qty></row><row><item>b</item><qty>2</qty></row>"
         "<row><item>c</item><qty>3</qty></row><cap><note>1</note></cap><cap><note>2</note></cap>"
         "<cap><note>3</note></cap><inner>i</inner><choice>N</choice>"
         "</form1></xfa:data></xfa:datasets>\n</xdp:xdp>\n";
}

// Nested named subforms with a positioned layout and an area.
std::string nested_form() {
  return std::string(head) + "<subform name=\"f\" layout=\"tb\">" + page_set +
         "<subform name=\"a\" layout=\"position\" w=\"6in\" h=\"2in\"><area name=\"box\" x=\"0\" y=\"0\">"
         "<field name=\"x\" w=\"1in\" h=\"12pt\"/></area><subform name=\"b\" x=\"0\" y=\"1in\" w=\"5in\" h=\"1in\">"
         "<field name=\"y\" w=\"1in\" h=\"12pt\"/><field name=\"y\" x=\"2in\" w=\"1in\" h=\"12pt\"/></subform></subform>"
         "<subform name=\"t\" layout=\"tb\"><occur max=\"-1\"/><field name=\"z\" w=\"1in\" h=\"12pt\"/></subform>"
         "</subform>\n</template>\n</xdp:xdp>\n";
}

TEST(XfaToolObjects, PathsAgreeWithPdfjs) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in " << (web_dir() / "node_modules").string());
  base_testing::TempDir dir("xfa-objects-pdfjs");
  // The page number field stands in a page area: our path starts with the
  // page area's name, pdf.js puts its content in an xfaPage node that is no
  // subform.
  const std::vector<Difference> page_number = {
      {true, {"field", "Page1.PageNo"}, 1, "page-area content: path starts with the page area's name"},
      {false, {"field", "PageNo"}, 1, "page-area content: in an xfaPage node"},
  };
  // An area's name is a step of our paths (the data path leaves it out);
  // pdf.js names no area in its nodes.
  // A repeatable subform the data holds no group for: we make its initial
  // count of instances (2), pdf.js its minimum (1) once the form has data.
  std::vector<Difference> repeated = page_number;
  repeated.push_back({true, {"subform", "form1.spare"}, 1, "initial count without a data group"});
  repeated.push_back({true, {"field", "form1.spare.s"}, 1, "inside the second spare instance"});
  std::vector<Difference> nested = page_number;
  nested.push_back({true, {"field", "f.a.box.x"}, 1, "area name in our path"});
  nested.push_back({false, {"field", "f.a.x"}, 1, "no area node in pdf.js's"});
  struct Fixture {
    const char* name;
    std::string xdp;
    std::vector<Difference> differences;
  };
  const std::vector<Fixture> fixtures = {
      {"repeated", repeated_form(), repeated},
      {"nested", nested_form(), nested},
  };
  for (const Fixture& f : fixtures) {
    const auto pdf = fixture_pdf(f.xdp, dir, f.name);
    const json ours = objects_of(pdf);
    ASSERT_TRUE(ours.is_object()) << f.name;
    const PdfjsReading theirs = pdfjs_objects(pdf);
    ASSERT_EQ(theirs.error, "") << f.name;
    expect_same_objects(our_objects(ours), theirs.objects, f.differences, f.name);
  }
}

// The listing itself on the repeated form: instances by the data (three
// rows, two capped notes out of three groups, two spare instances without
// data), values from each group, and the exclusion group's chosen member.
TEST(XfaToolObjects, InstancesAndValues) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  base_testing::TempDir dir("xfa-objects");
  const json listing = objects_of(fixture_pdf(repeated_form(), dir, "repeated"));
  ASSERT_TRUE(listing.is_object());
  std::vector<std::string> rows;
  const auto walk = [&](const auto& self, const json& nodes) -> void {
    for (const json& n : nodes) {
      rows.push_back(n.at("path").get<std::string>() + "=" + n.at("value").get<std::string>());
      self(self, n.at("children"));
    }
  };
  walk(walk, listing.at("objects"));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "form1[0]=", "form1[0].head[0]=", "form1[0].head[0].title[0]=T",
                      "form1[0].row[0]=", "form1[0].row[0].item[0]=a", "form1[0].row[0].qty[0]=1",
                      "form1[0].row[1]=", "form1[0].row[1].item[0]=b", "form1[0].row[1].qty[0]=2",
                      "form1[0].row[2]=", "form1[0].row[2].item[0]=c", "form1[0].row[2].qty[0]=3",
                      "form1[0].cap[0]=", "form1[0].cap[0].note[0]=1", "form1[0].cap[1]=",
                      "form1[0].cap[1].note[0]=2", "form1[0].spare[0]=", "form1[0].spare[0].s[0]=",
                      "form1[0].spare[1]=", "form1[0].spare[1].s[0]=", "form1[0]=", "form1[0].inner[0]=i",
                      "form1[0].choice[0]=N", "form1[0].choice[0].yes[0]=", "form1[0].choice[0].no[0]=N",
                      "form1[0].gone[0]=",
                  }));
  ASSERT_EQ(listing.at("pageAreas").size(), 1u);
  EXPECT_EQ(listing.at("pageAreas")[0].at("children")[0].at("path"), "Page1[0].PageNo[0]");
  EXPECT_EQ(listing.at("scripts"), json::array());
  EXPECT_EQ(listing.at("truncated"), false);
}

// ---- Real forms of the corpus ----

struct CorpusForm {
  const char* name;
  // What pdf.js gives instead of objects: "null" without XFA HTML (it shows
  // the static pages), else its error; empty when it lays the form out.
  const char* pdfjs;
  // Our refusal; empty when we list the form.
  const char* refusal;
  std::vector<Difference> differences;
};

std::vector<CorpusForm> corpus_forms() {
  const char* no_html = "null";
  const char* no_length = "TypeError: Cannot read properties of undefined (reading 'length')";
  return {
      {"pdf-lib-with_xfa_fields", no_html, "", {}},
      {"pdfcpu-usageRights", no_html, "", {}},
      {"pdfium-barcode_test", "", "", {}},
      {"pdfium-bug_1042956", no_length, "", {}},
      {"pdfium-bug_1238_2", "", "the XFA template could not be read: template XML: malformed XML", {}},
      {"pdfium-bug_216", "", "the XFA template could not be read: the XFA packets hold no template", {}},
      {"pdfium-bug_306123", "", "",
       {{false, {"subform", "table"}, 1, "the first table breaks across a page: pdf.js gives each part a node"},
        {false, {"subform", "Bloog"}, 3, "a prototype laid out as the overflow leader of three pages"}}},
      {"pdfium-bug_765384", "", "the XFA template could not be read: no <template> element", {}},
      {"pdfium-dynamic_list_box_allow_multiple_selection", "", "", {}},
      {"pdfium-dynamic_password_field_background_fill", "", "", {}},
      {"pdfium-dynamic_table_color_and_width", "", "", {}},
      {"pdfium-email_recommended", "", "", {}},
      {"pdfium-rectangles_multi_page_xfa", no_html, "", {}},
      {"pdfium-resolve_nodes_0", "", "", {}},
      {"pdfium-simple_xfa", "", "", {}},
      {"pdfium-standard_symbols", no_html, "", {}},
      {"pdfium-static_list_box_caption", no_html, "", {}},
      {"pdfium-static_password_field_rotate", no_html, "", {}},
      {"pdfium-xfa_break_before_after", no_length, "", {}},
      {"pdfium-xfa_combobox", "", "", {}},
      {"pdfium-xfa_date_time_edit", "", "", {}},
      {"pdfium-xfa_image_edit", "", "", {}},
      {"pdfium-xfa_multiline_textfield", "", "", {}},
      {"pdfium-xfa_node_caption", "", "",
       {{false, {"subform", "form1"}, 1, "a break before starts a second page: pdf.js gives the root a node on each"}}},
      {"pikepdf-form_210966", no_html, "", {}},
      {"pikepdf-form_dd0293", no_html, "", {}},
      {"verapdf-PDF_A-2b-6-4-2-t01-fail-a", no_html, "", {}},
      {"verapdf-PDF_A-2b-6-4-2-t01-fail-b", "", "", {}},
      {"verapdf-PDF_A-4-6-4-2-t01-fail-a", no_html, "", {}},
      {"verapdf-PDF_UA-1-7.15-t01-fail-a", "", "", {}},
  };
}

// Every XFA form of the corpus: where pdf.js lays the form out, the paths
// of the named objects agree with ours (forms repeated by their data
// included), apart from the listed differences; the forms we refuse are
// refused with the listed reason.
TEST(HeavyXfaToolObjects, CorpusPathsAgreeWithPdfjs) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in " << (web_dir() / "node_modules").string());
  const std::filesystem::path folder = base_testing::corpus_dir() / "xfa";
  std::size_t listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".pdf") ++listed;
  }
  const std::vector<CorpusForm> forms = corpus_forms();
  EXPECT_EQ(listed, forms.size()) << "every form of " << folder << " has its line";
  std::size_t compared = 0;
  for (const CorpusForm& f : forms) {
    const auto pdf = folder / (std::string(f.name) + ".pdf");
    const std::string bytes = base_testing::read_file_text(pdf);
    auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                       pdf::SecurityCredentials::none());
    ASSERT_TRUE(document.has_value()) << f.name;
    const Listing listing = objects_listing(*document);
    if (*f.refusal != '\0') {
      EXPECT_FALSE(listing.ok) << f.name;
      EXPECT_EQ(listing.errors.rfind(f.refusal, 0), 0u) << f.name << ": " << listing.errors;
      continue;
    }
    ASSERT_TRUE(listing.ok) << f.name << ": " << listing.errors;
    const json ours = json::parse(listing.out, nullptr, false);
    ASSERT_TRUE(ours.is_object()) << f.name;
    const PdfjsReading reading = pdfjs_objects(pdf);
    if (*f.pdfjs != '\0') {
      EXPECT_EQ(reading.no_html ? std::string("null") : reading.error, f.pdfjs) << f.name;
      continue;
    }
    ASSERT_EQ(reading.error, "") << f.name;
    ASSERT_FALSE(reading.no_html) << f.name;
    EXPECT_FALSE(reading.objects.empty()) << f.name;
    expect_same_objects(our_objects(ours), reading.objects, f.differences, f.name);
    ++compared;
  }
  EXPECT_GE(compared, 15u);
}

}  // namespace
}  // namespace varnosta::xfa_tool
