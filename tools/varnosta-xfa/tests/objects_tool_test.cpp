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
  std::string error;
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
  struct Fixture {
    const char* name;
    std::string xdp;
    std::vector<Difference> differences;
  };
  const std::vector<Fixture> fixtures = {
      {"repeated", repeated_form(), page_number},
      {"nested", nested_form(), page_number},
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

}  // namespace
}  // namespace varnosta::xfa_tool
