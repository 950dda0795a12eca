// varnosta-xfa import and picture run as a user runs them, on a form made
// with pikepdf: data files written by xmllint --format, judged by lxml in
// canonical form and by xmllint; a picture read back with xmllint and
// base64 -d.
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test builds the same small form in its own temporary directory, runs the tool through the
// shell to write a new PDF, then has a Python script pull the datasets packet out of that PDF for
// other programs to judge. The steps hand files to one another, so a step whose file a later one
// needs is checked with ASSERT and ends the test, while independent checks use EXPECT. Both tests
// finish with an input the tool must refuse, checking exit status 2 and the exact message. Paths
// go through shell_quote because commands are plain shell strings.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";
const std::string tests_dir = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-xfa/tests";
using base_testing::shell_quote;

// Binary mode keeps the bytes as given. The stream closes on return, so the file is complete
// before a command reads it.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Standard error is merged into the output, so a comparison such as output == "OK\n" also fails on
// a stray warning, and a script's traceback shows up in the failure message.
base_testing::CommandResult run(const std::string& command) {
  return base_testing::run_command(command, 120, base_testing::ErrorOutput::merged);
}

bool have_python_modules() { return run("/usr/bin/python3 -c 'import pikepdf, lxml'").status == 0; }

// The data holds a value for the field name but no element for pic. The picture test therefore
// starts without a pic element, and "Old" is the value it expects to survive.
constexpr const char* form_xdp =
    "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
    "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
    "<field name=\"name\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>"
    "<field name=\"pic\" w=\"100pt\" h=\"100pt\"><ui><imageEdit/></ui></field>"
    "</subform></template>"
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
    "<name>Old</name></form1></xfa:data></xfa:datasets>"
    "</xdp:xdp>";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The path comes
// back even if the script failed, and the caller's next command then fails on it.
std::filesystem::path make_form(const base_testing::TempDir& dir) {
  const auto xdp = dir.path() / "form.xdp";
  const auto pdf = dir.path() / "form.pdf";
  write_file(xdp, form_xdp);
  const auto made = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pdf.py") + " " + shell_quote(xdp.string()) +
                        " " + shell_quote(pdf.string()));
  EXPECT_EQ(made.output, "OK\n");
  return pdf;
}

// Writes the packet to out and returns what the script printed. Callers must compare that with
// "OK\n" before they read the file.
std::string datasets_of(const std::filesystem::path& pdf, const std::filesystem::path& out) {
  const auto r = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_datasets_bytes.py") + " " +
                     shell_quote(pdf.string()) + " " + shell_quote(out.string()));
  return r.output;
}

TEST(XfaImportTool, ImportsFormattedDataFiles) {
  for (const char* p : {"xmllint", "cmp"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_python_modules(), "pikepdf and lxml");
  const base_testing::TempDir dir;
  const auto form = make_form(dir);
  // Each piece is something an import could lose or alter: an escaped ampersand, leading and
  // doubled spaces, xml:lang, a repeated row whose second instance is empty, an element and
  // attribute in a foreign namespace, and a comment.
  const std::string rows =
      "<form1><name>Ann &amp; Bo</name><note xml:lang=\"en\">  two  words </note>"
      "<group><row n=\"1\">a</row><row n=\"2\"/></group>"
      "<ext:extra xmlns:ext=\"urn:ext\" ext:kind=\"k\">e</ext:extra><!-- dropped --></form1>";
  const std::string data_ns = "http://www.xfa.org/schema/xfa-data/1.0/";
  struct Case {
    const char* what;
    std::string xml;
  };
  // The same rows in four wrappings, from the whole XDP down to the bare form1. The second also
  // puts <more> beside form1 inside xfa:data.
  const Case cases[] = {
      {"a whole XDP", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config/><xfa:datasets xmlns:xfa=\"" + data_ns +
                          "\"><xfa:data>" + rows + "</xfa:data></xfa:datasets></xdp:xdp>"},
      {"a datasets packet", "<xfa:datasets xmlns:xfa=\"" + data_ns + "\"><xfa:data>" + rows + "<more>1</more></xfa:data></xfa:datasets>"},
      {"a data element", "<xfa:data xmlns:xfa=\"" + data_ns + "\">" + rows + "</xfa:data>"},
      {"a plain root", rows},
  };
  // Numbers the files of each case, so no case can read what an earlier one left behind.
  int n = 0;
  for (const Case& c : cases) {
    const auto raw = dir.path() / ("raw" + std::to_string(n) + ".xml");
    const auto data = dir.path() / ("data" + std::to_string(n) + ".xml");
    const auto out = dir.path() / ("out" + std::to_string(n) + ".pdf");
    const auto packet = dir.path() / ("packet" + std::to_string(n) + ".xml");
    ++n;
    write_file(raw, c.xml);
    // Formatting puts line breaks and indentation between elements, so the import meets whitespace
    // that is not data.
    const auto formatted = run("xmllint --format -o " + shell_quote(data.string()) + " " + shell_quote(raw.string()));
    ASSERT_EQ(formatted.status, 0) << c.what << ": " << formatted.output;
    const auto imported =
        run(shell_quote(tool) + " import " + shell_quote(form.string()) + " " + shell_quote(data.string()) + " " +
            shell_quote(out.string()));
    ASSERT_EQ(imported.status, 0) << c.what << ": " << imported.output;
    // Only the start of the line is fixed here; what follows it is left open.
    EXPECT_TRUE(imported.output.starts_with("elements ")) << c.what << ": " << imported.output;
    ASSERT_EQ(datasets_of(out, packet), "OK\n") << c.what;
    const auto wellformed = run("xmllint --noout " + shell_quote(packet.string()));
    EXPECT_EQ(wellformed.status, 0) << c.what << ": " << wellformed.output;
    // Compares with the formatted file, which is what the tool was given, not with the raw one.
    const auto same = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_import_compare.py") + " " +
                          shell_quote(data.string()) + " " + shell_quote(packet.string()));
    EXPECT_EQ(same.output, "OK\n") << c.what;
  }

  // A refused file: no output, the form as it was.
  const auto copy = dir.path() / "copy.pdf";
  // Taken after the four imports and just before the refused one, so the cmp at the end covers the
  // refused run.
  std::filesystem::copy_file(form, copy);
  const auto foreign = dir.path() / "foreign.xml";
  // The local name matches the form's root subform, but the namespace is urn:x, so the name alone
  // must not be enough.
  write_file(foreign, "<x:form1 xmlns:x=\"urn:x\"><name>No</name></x:form1>");
  const auto refused_out = dir.path() / "refused.pdf";
  const auto refused = run(shell_quote(tool) + " import " + shell_quote(form.string()) + " " +
                           shell_quote(foreign.string()) + " " + shell_quote(refused_out.string()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "the XFA template could not be read: <form1> is not XFA form data\n");
  EXPECT_FALSE(std::filesystem::exists(refused_out));
  EXPECT_EQ(run("cmp " + shell_quote(form.string()) + " " + shell_quote(copy.string())).status, 0);
}

TEST(XfaImportTool, PictureReadsBack) {
  for (const char* p : {"xmllint", "base64", "cmp", "convert"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_python_modules(), "pikepdf and lxml");
  const base_testing::TempDir dir;
  const auto form = make_form(dir);
  const auto png = dir.path() / "pic.png";
  // The png: prefix fixes the output format whatever the file name says.
  ASSERT_EQ(run("convert -size 7x5 gradient:red-blue " + shell_quote("png:" + png.string())).status, 0);
  const auto out = dir.path() / "out.pdf";
  const auto set = run(shell_quote(tool) + " picture " + shell_quote(form.string()) + " form1.pic " +
                       shell_quote("image/png; charset=binary") + " " + shell_quote(png.string()) + " " +
                       shell_quote(out.string()));
  ASSERT_EQ(set.status, 0) << set.output;
  const auto packet = dir.path() / "packet.xml";
  ASSERT_EQ(datasets_of(out, packet), "OK\n");
  EXPECT_EQ(run("xmllint --noout " + shell_quote(packet.string())).status, 0);
  const auto back = dir.path() / "back.png";
  // The status of a pipeline is that of its last command, base64. A missing pic element would give
  // an empty string that still decodes, and the cmp below is what catches that.
  const auto decoded = run("xmllint --xpath \"string(//*[local-name()='form1']/*[local-name()='pic'])\" " +
                           shell_quote(packet.string()) + " | base64 -d > " + shell_quote(back.string()));
  EXPECT_EQ(decoded.status, 0) << decoded.output;
  EXPECT_EQ(run("cmp " + shell_quote(png.string()) + " " + shell_quote(back.string())).status, 0);
  // Matches by namespace URI, so the prefix the tool chose does not matter. The type given was
  // "image/png; charset=binary"; the semicolon, space and equals sign are dropped and the slash
  // stays, which gives "image/pngcharsetbinary".
  const auto type = run("xmllint --xpath \"string(//*[local-name()='pic']/@*[local-name()='contentType' and "
                        "namespace-uri()='http://www.xfa.org/schema/xfa-data/1.0/'])\" " +
                        shell_quote(packet.string()));
  EXPECT_EQ(type.output, "image/pngcharsetbinary\n");
  // The other data stays.
  EXPECT_EQ(run("xmllint --xpath \"string(//*[local-name()='name'])\" " + shell_quote(packet.string())).output, "Old\n");

  const auto big = dir.path() / "big.bin";
  // 8 * 1024 * 1024 is 8,388,608, so this file is one byte over the limit.
  write_file(big, std::string(8388609, 'x'));
  const auto refused = run(shell_quote(tool) + " picture " + shell_quote(form.string()) + " form1.pic image/png " +
                           shell_quote(big.string()) + " " + shell_quote((dir.path() / "no.pdf").string()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "the picture is larger than 8 MB\n");
}

}  // namespace
