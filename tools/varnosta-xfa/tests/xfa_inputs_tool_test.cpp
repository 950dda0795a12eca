// varnosta-xfa inputs over pikepdf fixtures: the pictures an XFAImages tree
// keeps (a Kids loop, depth 33, an odd Names array, a name used twice), the
// warnings of reading them, and the overrides of the AcroForm applied; and
// over every corpus XFA form.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A Python script writes a PDF and prints the hashes of its pictures, the tool lists the inputs of
// that PDF as one JSON object per line, and the tests sort those lines by the key they carry:
// picture, warning or path. The hashes come from pikepdf, so the tool's decoding is checked
// against a second reader. The small fixture checks exact lists, the large ones check the memory
// limits, and the corpus run checks only that each form is either listed or refused with the known
// message.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";
using base_testing::shell_quote;
using json = nlohmann::json;

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The limit can be raised by the caller, since large pictures and corpus forms may need longer
// than the default.
base_testing::CommandResult run(const std::string& command, int seconds = 120) {
  return base_testing::run_command(command, seconds, base_testing::ErrorOutput::merged);
}

// The fixture: a template whose draws name pictures by href inside a
// repeated subform, the XFAImages tree, and overrides. Prints the SHA-256 of
// each kept stream's decoded bytes as pikepdf reads them, by name.
constexpr const char* fixture_script = R"PY(
import pikepdf, sys, hashlib, json, zlib
out, big = sys.argv[1], int(sys.argv[2])
def draw(name, href):
    return ("<draw name='%s'><value><image contentType='image/png' href='%s'/></value></draw>" % (name, href))
xdp = ("<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'>"
       "<subform name='form1'><subform name='sub'><occur min='2' max='2'/>" + draw('p1', 'one') + draw('p2', 'two') +
       draw('p3', 'deep') + draw('p4', 'bad') + ''.join(draw('q%d' % i, 'big') for i in range(5)) + "<field name='f'/></subform>"
       "<field name='g'/><field name='h'/></subform></template></xdp:xdp>")
p = pikepdf.new()
p.add_blank_page()
one = p.make_stream(b'first picture bytes')
one2 = p.make_stream(b'second use of the name')
two = p.make_stream(zlib.compress(b'two' * 1000)); two.Filter = pikepdf.Name.FlateDecode
bad = p.make_stream(b'not a picture'); bad.Filter = pikepdf.Name('/NoSuchFilter')
leaf = pikepdf.Dictionary(Names=pikepdf.Array([pikepdf.String('one'), one, pikepdf.String('one'), one2,
                                              pikepdf.String('two'), two, pikepdf.String('bad'), bad, pikepdf.String('odd')]))
root = p.make_indirect(pikepdf.Dictionary())
# A chain 33 deep below the root: the name at depth 33 is not read.
node = p.make_indirect(pikepdf.Dictionary(Names=pikepdf.Array([pikepdf.String('deep'), one])))
for depth in range(32, 0, -1):
    node = p.make_indirect(pikepdf.Dictionary(Kids=pikepdf.Array([node])))
kids = [p.make_indirect(leaf), node, root]
if big:
    data = bytes(range(256)) * (big // 256)
    s = p.make_stream(zlib.compress(data)); s.Filter = pikepdf.Name.FlateDecode
    kids.insert(0, p.make_indirect(pikepdf.Dictionary(Names=pikepdf.Array([pikepdf.String('big'), s]))))
root.Kids = pikepdf.Array(kids)
p.Root.Names = pikepdf.Dictionary(XFAImages=root)
p.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(), XFA=p.make_stream(xdp.encode()),
    VNXfaOverrides=pikepdf.Dictionary(
        Presence=pikepdf.Dictionary({'/form1[0].sub[0].f[0]': pikepdf.String('hidden'),
                                     '/form1[0].sub[1].f[0]': pikepdf.String('hidden'),
                                     '/form1[0].g[0]': pikepdf.String('hiden'),
                                     '/form1[0].h[0]': pikepdf.Name('/hidden')}),
        Access=pikepdf.Dictionary({'/form1[0].g[0]': pikepdf.String('readonly'),
                                   '/form1[0].h[0]': pikepdf.String('protected')})))
p.save(out)
q = pikepdf.open(out)
sums = {}
for k in q.Root.Names.XFAImages.Kids:
    if '/Names' in k:
        n = k.Names
        for i in range(0, len(n) - 1, 2):
            try: sums.setdefault(str(n[i]), hashlib.sha256(n[i + 1].read_bytes()).hexdigest())
            except Exception: pass
print(json.dumps(sums))
)PY";

// Keeps the temporary directory together with the path into it, so the PDF must not be used after
// the Fixture is gone. It is filled by reference, and made tells the caller whether that
// succeeded.
struct Fixture {
  base_testing::TempDir dir;
  std::filesystem::path pdf;
  json sums;
  bool made = false;
};

// A failed ASSERT returns only from this function, so callers must check made afterwards. With big
// at 0 the tree has no entry named "big", although five draws still ask for it. Otherwise the
// script rounds down to a multiple of 256: 30,000,000 becomes 29,999,872 bytes.
void make_fixture(Fixture& f, std::uint64_t big) {
  f.pdf = f.dir.path() / "form.pdf";
  const auto script = f.dir.path() / "make.py";
  write_file(script, fixture_script);
  const auto made = run("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(f.pdf.string()) + " " +
                        std::to_string(big));
  ASSERT_EQ(made.status, 0) << made.output;
  // Standard error is merged in, so the script must print nothing but its JSON line; other text
  // makes the parse throw and the test fail. The script leaves out streams it cannot decode, so
  // "bad" has no hash.
  f.sums = json::parse(made.output);
  f.made = true;
}

// Empty output gives an empty list, and a last line without a newline is still read, because
// substr cuts an overlong count at the end of the string. A blank line in between would make
// json::parse throw.
std::vector<json> lines_of(const std::string& output) {
  std::vector<json> out;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    out.push_back(json::parse(output.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(XfaInputsTool, PicturesAndOverridesOfAFixture) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  Fixture f;
  make_fixture(f, 0);
  ASSERT_TRUE(f.made);
  const auto listed = run(shell_quote(tool) + " inputs " + shell_quote(f.pdf.string()));
  ASSERT_EQ(listed.status, 0) << listed.output;
  const std::vector<json> lines = lines_of(listed.output);
  // A line is sorted by its keys and could land in more than one list, so the exact comparisons
  // below also prove that picture lines carry no path.
  std::vector<json> pictures, warnings, objects;
  for (const json& l : lines) {
    if (l.contains("picture")) pictures.push_back(l);
    if (l.contains("warning")) warnings.push_back(l["warning"]);
    if (l.contains("path")) objects.push_back(l);
  }
  // Two instances of the subform in the template are one: a, b once each.
  ASSERT_EQ(pictures.size(), 2u) << listed.output;
  // Of the names the draws ask for, "deep" lies too far down the tree and "big" is not in it.
  // Neither is listed, and neither brings a warning.
  EXPECT_EQ(pictures[0]["picture"], "one");
  EXPECT_EQ(pictures[0]["sha256"], f.sums["one"]);  // the first entry of a name
  // "first picture bytes" is 19 bytes long; the second entry under the same name has 22, so the
  // size also tells the two apart.
  EXPECT_EQ(pictures[0]["bytes"], 19);
  EXPECT_EQ(pictures[1]["picture"], "two");
  EXPECT_EQ(pictures[1]["sha256"], f.sums["two"]);
  // The decoded size, 3 * 1000, and not that of the compressed stream.
  EXPECT_EQ(pictures[1]["bytes"], 3000);
  EXPECT_EQ(warnings, std::vector<json>{"a picture the form keeps in the file (bad) could not be read; it is left out"});
  // The override for sub[1] gets no line of its own. For g, the values "hiden" and "readonly" are
  // not taken, so it stays visible and open. For h, the presence is a PDF name where a string is
  // expected and is ignored, while its access string "protected" applies.
  const std::vector<json> want = {
      {{"path", "form1[0].sub[0].f[0]"}, {"presence", "hidden"}, {"access", "open"}},
      {{"path", "form1[0].g[0]"}, {"presence", "visible"}, {"access", "open"}},
      {{"path", "form1[0].h[0]"}, {"presence", "visible"}, {"access", "protected"}},
  };
  EXPECT_EQ(objects, want) << listed.output;
}

TEST(HeavyXfaInputsTool, LargePictures) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "pikepdf");
  // Five draws name the picture "big". One picture decodes to at most
  // 33,554,432 bytes; all pictures given to the template, 134,217,728.
  struct Case {
    std::uint64_t bytes;
    std::size_t filled;
    std::string warning;
  };
  // The first two sizes exceed the limit for one picture, so no draw is filled. The third passes
  // it, but every use counts towards the total: four times 29,999,872 is 119,999,488, which fits,
  // and a fifth would make 149,999,360.
  const Case cases[] = {
      {40000000, 0, "a picture the form keeps in the file (big) could not be read; it is left out"},
      {100000000, 0, "a picture the form keeps in the file (big) could not be read; it is left out"},
      {30000000, 4, "the pictures the form keeps in the file take too much memory in all; the rest are left out"},
  };
  for (const Case& c : cases) {
    Fixture f;
    make_fixture(f, c.bytes);
    ASSERT_TRUE(f.made);
    const auto listed = run(shell_quote(tool) + " inputs " + shell_quote(f.pdf.string()), 600);
    ASSERT_EQ(listed.status, 0) << listed.output.substr(0, 500);
    std::size_t big = 0;
    std::vector<std::string> warnings;
    for (const json& l : lines_of(listed.output)) {
      // The small pictures of the fixture are listed as well, so only lines named "big" are
      // counted, one for each draw that was filled.
      if (l.contains("picture") && l["picture"] == "big") {
        ++big;
        EXPECT_EQ(l["sha256"], f.sums["big"]);
      }
      if (l.contains("warning")) warnings.push_back(l["warning"]);
    }
    EXPECT_EQ(big, c.filled) << c.bytes;
    // Five draws ask for the picture, yet the warning must appear exactly once. Other warnings,
    // such as the one for "bad", are allowed.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), c.warning), 1) << c.bytes << "\n" << listed.output.substr(0, 800);
  }
}

TEST(HeavyXfaInputsTool, EveryCorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::filesystem::path folder = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "xfa";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The comparison is case-sensitive and the folder is not searched recursively.
    if (entry.path().extension() != ".pdf") continue;
    ++files;
    const auto listed = run(shell_quote(tool) + " inputs " + shell_quote(entry.path().string()), 300);
    // A form lists its inputs; one whose template does not read says so.
    EXPECT_TRUE(listed.status == 0 || (listed.status == 2 && listed.output.starts_with("the XFA template could not be read")))
        << entry.path() << "\n" << listed.output.substr(0, 300);
  }
  // Keeps the test from passing on an empty or nearly empty folder, where the loop would check
  // little or nothing.
  EXPECT_GE(files, 20u);
}

}  // namespace
