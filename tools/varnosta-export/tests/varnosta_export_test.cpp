// varnosta-export run as a program: a document python3-docx writes and
// LibreOffice prints goes out as Word (read back by python3-docx), as RTF
// (printed again by LibreOffice and read by pdftotext), as Markdown and as
// its layout lines; then the command line's refusals.
#include "package_checks.hpp"

#include <base_testing/corpus.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-export";

// The arguments go into the shell line as they are, so callers quote paths and values themselves.
// Error output is merged into the result because the refusal checks look for their messages in it.
base_testing::CommandResult run_tool(const std::string& arguments) {
  return run_command(tool + " " + arguments, 300, base_testing::ErrorOutput::merged);
}

// Only builds the command; the caller runs it. LibreOffice writes the PDF to the current
// directory, which is why the line starts with cd: source.docx becomes source.pdf beside it. The
// profile inside the temporary directory keeps the run apart from the user's own LibreOffice
// settings and any instance already open. Its messages are discarded, so the exit status is all a
// failure leaves.
std::string soffice_to_pdf(const base_testing::TempDir& dir, const std::string& file) {
  return "cd " + shell_quote(dir.path().string()) + " && timeout 240 soffice --headless -env:UserInstallation=file://" +
         dir.path().string() + "/profile --convert-to pdf " + shell_quote(file) + " >/dev/null 2>&1";
}

// One printed PDF feeds all four outputs, so the steps that make it are asserted and a failure
// there ends the test. The source sets its sizes apart, 20 for the first heading, 14 bold for the
// second and 11 for body text, and the checks further down expect heading levels 1, 2 and 0 for
// them.
TEST(VarnostaExport, WordRtfMarkdownAndLayoutOfAPrintedDocument) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // The module is probed by importing it. The full interpreter path matters: the scripts below run
  // with the same one, while another python3 earlier on PATH might lack the package.
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import docx'").status == 0, "python3-docx");
  const base_testing::TempDir dir("varnosta-export");
  // The script stands in single quotes for the shell, so the Python inside may use double quotes
  // only, and each literal ends in \n because the pieces are joined into one string. The && starts
  // the conversion only once source.docx has been saved.
  const auto made = run_command("cd " + shell_quote(dir.path().string()) +
                                    " && /usr/bin/python3 -c 'import docx\n"
                                    "from docx.shared import Pt\n"
                                    "doc = docx.Document()\n"
                                    "doc.styles[\"Normal\"].font.size = Pt(11)\n"
                                    "doc.styles[\"Heading 1\"].font.size = Pt(20)\n"
                                    "h2 = doc.styles[\"Heading 2\"].font\n"
                                    "h2.size = Pt(14)\n"
                                    "h2.bold = True\n"
                                    "doc.add_heading(\"Annual report\", 1)\n"
                                    "doc.add_paragraph(\"The first paragraph tells what the report holds and ends here.\")\n"
                                    "doc.add_heading(\"Figures\", 2)\n"
                                    "t = doc.add_table(rows=2, cols=2)\n"
                                    "t.style = \"Table Grid\"\n"
                                    "for r, row in enumerate([(\"North\", \"12\"), (\"South\", \"7\")]):\n"
                                    "  for c, v in enumerate(row): t.cell(r, c).text = v\n"
                                    "doc.add_paragraph(\"A second paragraph follows the table above it.\")\n"
                                    "doc.save(\"source.docx\")' && " +
                                    soffice_to_pdf(dir, "source.docx"),
                                300);
  ASSERT_EQ(made.status, 0) << made.output;
  // Already quoted here, so the commands below paste it in directly.
  const std::string in = shell_quote((dir / "source.pdf").string());

  // Word, with the title and language asked for on the command line.
  const std::string docx = (dir / "out.docx").string();
  // The spaces around pt-BR are deliberate: the style check below expects the tag without them.
  const auto word = run_tool(in + " docx " + shell_quote(docx) + " --title 'Tool title' --lang ' pt-BR '");
  ASSERT_EQ(word.status, 0) << word.output;
  export_test::check_package(docx);
  // The path is passed as sys.argv[1], which keeps it out of the Python source. Blank paragraphs
  // are skipped, so empty spacing paragraphs in the output do not matter here.
  const auto read = run_command("/usr/bin/python3 -c 'import sys, docx\n"
                                "d = docx.Document(sys.argv[1])\n"
                                "print(d.core_properties.title)\n"
                                "for p in d.paragraphs:\n"
                                "  if p.text.strip(): print(p.style.name + \"|\" + p.text.strip())\n"
                                "for t in d.tables:\n"
                                "  for r in t.rows: print(\"row|\" + \"|\".join(c.text for c in r.cells))\n"
                                "print(len(d.sections))' " +
                                shell_quote(docx));
  ASSERT_EQ(read.status, 0) << read.output;
  // The rows come after the second paragraph although the table stands before it, because
  // python3-docx lists body paragraphs and tables separately. The final 1 is the number of
  // sections.
  EXPECT_EQ(read.output,
            "Tool title\n"
            "Heading 1|Annual report\n"
            "Normal|The first paragraph tells what the report holds and ends here.\n"
            "Heading 2|Figures\n"
            "Normal|A second paragraph follows the table above it.\n"
            "row|North|12\n"
            "row|South|7\n"
            "1\n");
  // Matched against the raw XML, so the element must hold this one attribute and nothing else.
  EXPECT_NE(export_test::zip_entry(docx, "word/styles.xml").find("<w:lang w:val=\"pt-BR\"/>"), std::string::npos);
  // Without --lang the document's own language (LibreOffice's en-US) holds.
  ASSERT_EQ(run_tool(in + " docx " + shell_quote(docx)).status, 0);
  // The second run wrote over the same out.docx, so finding en-US also shows that nothing of the
  // earlier pt-BR run is needed or kept for this value.
  EXPECT_NE(export_test::zip_entry(docx, "word/styles.xml").find("<w:lang w:val=\"en-US\"/>"), std::string::npos);

  // RTF, printed by LibreOffice: pdftotext reads the words back in order.
  const auto rtf = run_tool(in + " rtf " + shell_quote((dir / "out.rtf").string()));
  ASSERT_EQ(rtf.status, 0) << rtf.output;
  // This writes out.pdf, a different name from source.pdf, which the later conversions still read.
  ASSERT_EQ(run_command(soffice_to_pdf(dir, "out.rtf"), 300).status, 0);
  // tr turns line breaks into spaces and squeezes runs of them, so a sentence that the printed
  // page breaks over two lines is still found as one string.
  const auto printed = run_command("pdftotext " + shell_quote((dir / "out.pdf").string()) + " - | tr -s ' \\n' ' '");
  ASSERT_EQ(printed.status, 0) << printed.output;
  for (const char* words : {"Annual report", "The first paragraph tells what the report holds and ends here.", "Figures",
                            "A second paragraph follows the table above it.", "North", "South"}) {
    EXPECT_NE(printed.output.find(words), std::string::npos) << words << " in " << printed.output;
  }

  const auto md = run_tool(in + " md " + shell_quote((dir / "out.md").string()));
  ASSERT_EQ(md.status, 0) << md.output;
  const std::string markdown = base_testing::read_file_text(dir / "out.md");
  // Nothing may come before the title, and exactly one blank line separates it from the paragraph.
  EXPECT_TRUE(markdown.starts_with("# Annual report\n\nThe first paragraph")) << markdown;
  EXPECT_NE(markdown.find("## Figures\n"), std::string::npos) << markdown;

  // The layout lines, as a JSON reader sees them.
  const auto lines = run_command(tool + " layout " + in +
                                 " | /usr/bin/python3 -c 'import sys, json\n"
                                 "for line in sys.stdin:\n"
                                 "  i = json.loads(line)\n"
                                 "  if i[\"item\"] == \"block\": print(\"block\", i[\"heading\"], i[\"text\"])\n"
                                 "  elif i[\"item\"] == \"table\":\n"
                                 "    print(\"table\", len(i[\"column_edges\"]), i[\"ruled\"], [[c[\"text\"] + \"@\" + "
                                 "str(c[\"span\"]) for c in r] for r in i[\"rows\"]])\n"
                                 "  else: print(i[\"item\"])'",
                                 300, base_testing::ErrorOutput::inherited);
  ASSERT_EQ(lines.status, 0) << lines.output;
  // The table is printed between its neighbours, so the layout keeps it in place. Its 2 is the
  // count of column edges for two columns, and North@1 is the text North in a cell of span 1.
  EXPECT_EQ(lines.output,
            "block 1 Annual report\n"
            "block 0 The first paragraph tells what the report holds and ends here.\n"
            "block 2 Figures\n"
            "table 2 True [['North@1', '12@1'], ['South@1', '7@1']]\n"
            "block 0 A second paragraph follows the table above it.\n");
}

// Each refusal must exit with 2 and say why. The same input and output paths are then used for
// runs that succeed, which shows that the refusals came from the arguments and not from the files.
TEST(VarnostaExport, Refusals) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir("varnosta-export");
  const std::string d = dir.path().string();
  // Makes two inputs: in.pdf, holding the sample's pages, and locked.pdf, an encrypted copy that
  // denies text extraction. The case that expects "does not allow copying" depends on that denial.
  ASSERT_EQ(run_command("qpdf --empty --pages " + shell_quote(std::string(TOLVANESK_SHARED_DIR) +
                                                           "/corpus/pypdf/001-trivial/minimal-document.pdf") +
                        " -- " + shell_quote(d + "/in.pdf") + " && qpdf --encrypt '' owner 256 --extract=n -- " +
                        shell_quote(d + "/in.pdf") + " " + shell_quote(d + "/locked.pdf"))
                .status,
            0);
  const std::string in = shell_quote(d + "/in.pdf");
  const std::string out = shell_quote(d + "/out");
  struct Case {
    // Pasted into a shell line, so paths in it are quoted beforehand.
    std::string arguments;
    // A part of the expected message, found anywhere in the output.
    std::string says;
  };
  // The tag pt_BR is refused for its underscore, while the test above passes pt-BR. A valid tag is
  // refused as well when the format, here md, has no place for it.
  const Case cases[] = {
      {"", "usage: varnosta-export"},
      {in + " docx", "usage: varnosta-export"},
      {"layout " + in + " --title x", "usage: varnosta-export"},
      {in + " odt " + out, "unknown format odt"},
      {shell_quote(d + "/none.pdf") + " md " + out, "cannot read"},
      {in + " docx " + out + " --lang pt_BR", "--lang: pt_BR is not a language tag"},
      {in + " md " + out + " --lang en", "--lang: the md output carries no language"},
      {shell_quote(d + "/locked.pdf") + " docx " + out, "does not allow copying"},
      {in + " html " + shell_quote(d + "/no/such/dir/out.html"), "can't write the file"},
  };
  for (const Case& c : cases) {
    const auto r = run_tool(c.arguments);
    // The status is the same for every case, so only the message tells which refusal was met.
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
  }
  // Has to run before the loop below, which creates this file. Most of the refused commands name
  // it as their output, so its absence shows that they left nothing behind.
  EXPECT_FALSE(std::filesystem::exists(d + "/out"));
  // Every format of the list is written from the same file.
  for (const char* format : {"docx", "pptx", "html", "html-plain", "rtf", "md"}) {
    // The output name has no extension, so the format can come from the argument alone.
    const auto r = run_tool(in + " " + format + " " + out);
    EXPECT_EQ(r.status, 0) << format << ": " << r.output;
    EXPECT_GT(std::filesystem::file_size(d + "/out"), 0u) << format;
  }
  // Asking for the usage is a success with status 0; getting it because of wrong arguments is
  // status 2, as in the cases above.
  const auto help = run_tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: varnosta-export")) << help.output;
}

}  // namespace
