// Every clean corpus file through every export, judged as the outputs'
// users read them. A file counts when pdftotext and `mutool draw -F txt`
// agree on its words (NFKC word multisets, |A∩B| / max, at 0.95 or more);
// then each output's words against the input's pdftotext must reach 0.9 on
// 95 % of the counted files: Word and RTF printed by LibreOffice (a fresh
// profile, 120 s) and read by pdftotext, HTML printed by Chromium, Markdown
// with its escapes and markers taken off, PowerPoint by its slides' a:t
// texts. Every package passes unzip and xmllint, every HTML html5lib's
// strict parser, every Word file has one section a page and every
// PowerPoint one slide a page. The files below the floor are printed by
// name; the known differences below are left out of it, each with its
// reason. TOLVANESK_EXPORT_SWEEP_EVERY=N takes every Nth file only, starting
// at the Kth of TOLVANESK_EXPORT_SWEEP_START=K (0 by default), so that N
// runs with K = 0 … N-1 share the whole sweep; TOLVANESK_EXPORT_SWEEP_ONLY=A|B…
// takes only the files whose path holds one of the texts (to look again at
// known differences).
#include "export/text_outputs.hpp"
#include "export/writers.hpp"

#include "../corpus/corpus_outputs.hpp"

#include <base_testing/corpus.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

constexpr std::array<const char*, 5> kOutputs = {"docx", "rtf", "html", "md", "pptx"};

// The slide texts, the HTML's strictness and the section and slide counts
// in one python3 run: "sections slides strict", then the slide texts.
constexpr const char* kReadBack =
    "import sys, zipfile, re, html5lib, docx\n"
    "from xml.etree import ElementTree as ET\n"
    "d, p, h, out = sys.argv[1:5]\n"
    "sections = len(docx.Document(d).sections)\n"
    "z = zipfile.ZipFile(p)\n"
    "names = sorted((n for n in z.namelist() if re.fullmatch(r\"ppt/slides/slide[0-9]+\\.xml\", n)), "
    "key=lambda n: int(re.findall(r\"[0-9]+\", n)[0]))\n"
    "texts = []\n"
    "for n in names:\n"
    "  texts += [e.text or \"\" for e in ET.fromstring(z.read(n)).iter() if e.tag.endswith(\"}t\")]\n"
    "open(out, \"w\", encoding=\"utf-8\").write(\"\\n\".join(texts))\n"
    "try:\n"
    "  html5lib.HTMLParser(strict=True).parse(open(h, \"rb\"))\n"
    "  strict = 1\n"
    "except Exception as e:\n"
    "  strict = 0\n"
    "print(sections, len(names), strict)\n";

// Files whose words differ from pdftotext's for a reason that lies in what
// the page records hold or in how the printed output is read back, not in a
// writer's text. A path ending in "/" names every file under it. Each entry
// lists the outputs it covers (space-separated, "*" for all five); those
// outputs of the file are left out of the floor, and a listed output that
// reaches 0.9 fails the sweep, so that the list never outlives its reason.
struct KnownDifference {
  const char* path;
  const char* outputs;
  const char* reason;
};

// LibreOffice's and Chromium's prints set a column of 66 one-letter lines
// ("w") as one wrapped paragraph, and pdftotext reads the wrapped rows of
// "w w w" back as single words (mutool reads them apart); the Markdown and
// slide texts keep them.
constexpr const char* kWrappedLetters = "a column of one-letter lines read back as joined words";
// The page draws its labels twice, over each other (the page and its
// overlay, turned): the DOCX keeps both as positioned boxes, and pdftotext
// reads the two copies in LibreOffice's print as one word ("PagePage").
constexpr const char* kOverlaidCopies = "overlapping positioned copies read back as one word";
// The fields' texts of a turned page, set in narrow positioned boxes
// (DOCX) or narrow lines (RTF), abut or cut their last letter in
// LibreOffice's print ("12", "Dropdow").
constexpr const char* kTurnedBoxes = "field texts of a turned page that abut or cut a letter in the print";

constexpr KnownDifference kKnownDifferences[] = {
    {"qpdf/qpdf/qtest/qpdf/test80a2.pdf", "docx", kTurnedBoxes},
    {"qpdf/examples/qtest/set-form-values/form-in.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/examples/qtest/set-form-values/form-out.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-bad-fields-array.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-document-defaults.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-empty-from-odt.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-errors.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-filled-by-acrobat.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-filled-by-acrobat-out.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-filled-with-atril.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/form-mod1.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/remove-acroform-out.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/storage/form.pdf", "docx rtf html", kWrappedLetters},
    {"qpdf/qpdf/qtest/qpdf/fx-overlay-56.pdf", "docx", kOverlaidCopies},
    {"qpdf/qpdf/qtest/qpdf/fx-overlay-59.pdf", "docx", kOverlaidCopies},
    {"qpdf/qpdf/qtest/qpdf/uo-1.pdf", "docx", kOverlaidCopies},
    {"qpdf/qpdf/qtest/qpdf/uo-2.pdf", "docx", kOverlaidCopies},
    {"qpdf/qpdf/qtest/qpdf/uo-3.pdf", "docx", kOverlaidCopies},
    {"qpdf/qpdf/qtest/qpdf/uo-6.pdf", "docx", kOverlaidCopies},
    {"qpdf/compare-for-test/qtest/compare/", "rtf",
     "the 24 W runs of a line that runs past the page's right edge make one word wider than the RTF's column, "
     "which LibreOffice breaks between its letters"},
    {"pdfa/PDF_A-2b/6.1_File_structure/6.1.13_Implementation_limits/veraPDF test suite 6-1-13-t03-fail-a.pdf",
     "docx rtf html",
     "its only word is the 63 H runs of a string that runs past the page's right edge, wider than any printed "
     "column: LibreOffice and Chromium break it between its letters"},
    {"xfa/pdfium-static_password_field_rotate.pdf", "*",
     "labels drawn at 90, 180 and 270 degrees come from the text reader as three lines each (the Latin words, the "
     "full-width comma in its own font, the degrees), which the paragraph grouping keeps apart"},
    {"qpdf/examples/qtest/mod-info/files/source2.pdf", "docx rtf html",
     "its hyphens are soft hyphens (U+00AD), which the PDF draws and LibreOffice and Chromium hide"},
    {"qpdf/qpdf/qtest/qpdf/numeric-and-string-2.pdf", "docx",
     "its positioned boxes are as wide as the PDF's text, and LibreOffice's wider substitute font breaks words "
     "inside them (\"graysca le\")"},
};

bool covers(std::string_view outputs, std::string_view output) {
  if (outputs == "*") return true;
  while (!outputs.empty()) {
    const std::size_t space = outputs.find(' ');
    if (outputs.substr(0, space) == output) return true;
    outputs = space == std::string_view::npos ? std::string_view() : outputs.substr(space + 1);
  }
  return false;
}

const KnownDifference* known_difference(const std::string& path, std::string_view output) {
  const auto names = [&path](const KnownDifference& known) {
    const std::string_view listed = known.path;
    return listed.ends_with('/') ? path.starts_with(listed) : path == listed;
  };
  for (const KnownDifference& known : kKnownDifferences) {
    if (names(known) && covers(known.outputs, output)) return &known;
  }
  return nullptr;
}

struct Judged {
  std::string path;
  std::array<double, kOutputs.size()> scores{};
};

TEST(HeavyExportCorpus, EveryOutputKeepsTheWordsOfNineteenFilesInTwenty) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"soffice", "pdftotext", "mutool", "chromium", "xmllint", "unzip"}) {
    TOLVANESK_REQUIRE_PROGRAM(program);
  }
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import html5lib, docx'").status == 0, "python3-html5lib and python3-docx");
  const char* every_text = std::getenv("TOLVANESK_EXPORT_SWEEP_EVERY");
  const std::size_t every = every_text != nullptr && std::atoi(every_text) > 0 ? static_cast<std::size_t>(std::atoi(every_text)) : 1;
  const char* start_text = std::getenv("TOLVANESK_EXPORT_SWEEP_START");
  const std::size_t start = start_text != nullptr && std::atoi(start_text) > 0 ? static_cast<std::size_t>(std::atoi(start_text)) % every : 0;

  const char* only_text = std::getenv("TOLVANESK_EXPORT_SWEEP_ONLY");
  std::vector<std::string> only;
  for (std::istringstream texts(only_text != nullptr ? only_text : ""); !texts.eof();) {
    std::string text;
    std::getline(texts, text, '|');
    if (!text.empty()) only.push_back(std::move(text));
  }
  const auto taken = [&only](const std::string& path) {
    return only.empty() ||
           std::any_of(only.begin(), only.end(), [&](const std::string& t) { return path.find(t) != std::string::npos; });
  };

  std::vector<Judged> judged;
  std::size_t seen = 0, disagreeing = 0;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (!file.plain() || !file.is_pdf() || !taken(file.path) || seen++ % every != start) continue;
    const std::filesystem::path source = base_testing::corpus_path(file);
    const base_testing::TempDir dir("export-sweep");
    const std::string d = shell_quote(dir.path().string());
    const auto in = dir / "in.txt";
    if (run_command("pdftotext " + shell_quote(source.string()) + " " + shell_quote(in.string()), 120).status != 0 ||
        run_command("mutool draw -q -F txt -o " + shell_quote((dir / "mu.txt").string()) + " " + shell_quote(source.string()),
                    120)
                .status != 0 ||
        export_test::word_similarity(in, dir / "mu.txt") < 0.95) {
      ++disagreeing;
      continue;
    }
    const auto pages = export_test::corpus_records(source);
    if (pages.empty()) {
      ADD_FAILURE() << file.path << ": no page records";
      continue;
    }
    const auto docx = exports::write_docx(pages, "t", std::nullopt);
    const auto pptx = exports::write_pptx(pages, "t");
    const auto html = exports::write_html(pages, "t", 0, std::nullopt);
    if (!docx || !pptx || !html) {
      ADD_FAILURE() << file.path << ": a writer failed";
      continue;
    }
    export_test::save(dir / "out.docx", *docx);
    export_test::save(dir / "out.pptx", *pptx);
    export_test::save(dir / "out.html", *html);
    export_test::write_text(dir / "out.rtf", exports::write_rtf(pages));
    export_test::write_text(dir / "md.txt", export_test::markdown_plain_text(exports::write_markdown(pages)));
    export_test::check_package(dir / "out.docx");
    export_test::check_package(dir / "out.pptx");

    const auto read = run_command("/usr/bin/python3 -c " + shell_quote(kReadBack) + " " + d + "/out.docx " + d +
                                      "/out.pptx " + d + "/out.html " + d + "/pptx.txt",
                                  300);
    std::istringstream counts(read.output);
    std::size_t sections = 0, slides = 0;
    int strict = 0;
    counts >> sections >> slides >> strict;
    EXPECT_EQ(read.status, 0) << file.path << ": " << read.output;
    EXPECT_EQ(sections, pages.size()) << file.path << ": sections of the Word file";
    EXPECT_EQ(slides, pages.size()) << file.path << ": slides";
    EXPECT_EQ(strict, 1) << file.path << ": the HTML is not strict HTML5";

    // Both LibreOffice prints in one run of a fresh profile, 120 s each.
    run_command("cd " + d + " && cp out.docx w.docx && cp out.rtf r.rtf && timeout 240 soffice --headless "
                    "-env:UserInstallation=file://" + dir.path().string() +
                    "/profile --convert-to pdf --outdir back w.docx r.rtf >/dev/null 2>&1; "
                    "pdftotext back/w.pdf docx.txt; pdftotext back/r.pdf rtf.txt",
                300);
    run_command("cd " + d + " && timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + d +
                    "/chromium --no-pdf-header-footer --print-to-pdf=html.pdf file://" + dir.path().string() +
                    "/out.html >/dev/null 2>&1; pdftotext html.pdf html.txt",
                240);
    Judged j{file.path, {}};
    for (std::size_t k = 0; k < kOutputs.size(); ++k) {
      const auto text = dir / (std::string(kOutputs[k]) + ".txt");
      j.scores[k] = std::filesystem::exists(text) ? export_test::word_similarity(in, text) : 0;
    }
    // One line a file as the sweep goes, so that a long run shows its way.
    std::cout << j.path;
    for (const double score : j.scores) std::cout << ' ' << score;
    std::cout << std::endl;
    judged.push_back(std::move(j));
  }
  ASSERT_FALSE(judged.empty()) << "no corpus file had text both readers agree on";
  std::cout << judged.size() << " files judged, " << disagreeing << " left out where pdftotext and mutool disagree\n";
  for (std::size_t k = 0; k < kOutputs.size(); ++k) {
    std::size_t good = 0, counted = 0, known = 0;
    std::string below;
    for (const Judged& j : judged) {
      if (const KnownDifference* difference = known_difference(j.path, kOutputs[k])) {
        ++known;
        EXPECT_LT(j.scores[k], 0.9) << j.path << " now agrees in " << kOutputs[k] << " (" << j.scores[k]
                                    << "): take it off the known differences (" << difference->reason << ")";
        continue;
      }
      ++counted;
      if (j.scores[k] >= 0.9) {
        ++good;
      } else {
        below += "  " + j.path + " " + std::to_string(j.scores[k]) + "\n";
      }
    }
    std::cout << kOutputs[k] << ": " << good << " of " << counted << " at 0.9 or more (" << known
              << " known differences left out)\n"
              << below;
    EXPECT_GE(static_cast<double>(good), 0.95 * static_cast<double>(counted)) << kOutputs[k] << "\n" << below;
  }
}

}  // namespace
