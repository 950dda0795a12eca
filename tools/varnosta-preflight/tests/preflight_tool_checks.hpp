#pragma once

// varnosta-preflight run as a program, and the outside tools that judge
// what its conversion writes: qpdf, exiftool, xmllint, rapper, mutool,
// pdftotext, pdffonts and pdftoppm.

#include "outside_files.hpp"

#include <gtest/gtest.h>

#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace preflight_tool_test {

using base_testing::run_command;
using base_testing::shell_quote;

inline const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-preflight";

inline base_testing::CommandResult preflight(const std::string& arguments, int seconds = 300) {
  return run_command(tool + " " + arguments, seconds, base_testing::ErrorOutput::merged);
}

// Whether the text holds the name (or the name and what follows it) as a
// whole token: /AA, but not the font name /AAAAAA+ArialMT.
inline bool holds_name(const std::string& text, const std::string& name) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end == text.size()) return true;
    const char next = text[end];
    const bool regular = std::string_view(" \t\r\n\f/[]<>(){}%").find(next) == std::string_view::npos &&
                         next != '\0';
    if (!regular) return true;
  }
  return false;
}

// The share of the words of `before` (split at white space, each counted
// as often as it occurs) that `after` has too; 1 when `before` has none.
inline double words_kept(const std::string& before, const std::string& after) {
  const auto count = [](const std::string& text) {
    std::map<std::string, std::size_t> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) ++words[w];
    return words;
  };
  const auto a = count(before);
  const auto b = count(after);
  std::size_t total = 0;
  std::size_t kept = 0;
  for (const auto& [word, n] : a) {
    total += n;
    const auto it = b.find(word);
    if (it != b.end()) kept += std::min(n, it->second);
  }
  return total == 0 ? 1.0 : static_cast<double>(kept) / static_cast<double>(total);
}

// What the outside tools found wrong with a converted file; empty when
// nothing. Without `poppler_reads`, pdftotext's words are not compared.
inline std::vector<std::string> judge_converted(const std::filesystem::path& in, const std::filesystem::path& out,
                                                const std::string& part, int qpdf_check_in,
                                                const base_testing::TempDir& dir, bool poppler_reads = true) {
  std::vector<std::string> problems;
  const std::string o = shell_quote(out.string());
  const auto fail = [&](const std::string& what, const std::string& output) {
    problems.push_back(what + ": " + output.substr(0, 600));
  };
  // Our own check at the level.
  const auto check = preflight("check " + o + " --level " + part + "b");
  if (check.status != 0) fail("check", check.output);
  // qpdf no worse than the input.
  const auto qpdf = run_command("qpdf --check " + o + " >/dev/null 2>&1; echo $?");
  const int qpdf_status = std::atoi(qpdf.output.c_str());
  if (qpdf_status != 0 && qpdf_status > qpdf_check_in) fail("qpdf --check " + std::to_string(qpdf_status), qpdf.output);
  // The identification, as exiftool reads it, and (further down) the
  // modification dates: one exiftool run, whose start-up costs more than
  // both readings, with a line between the two outputs.
  const std::string dates_follow = "-- exiftool dates --\n";
  const auto exiftool = run_command("exiftool -XMP-pdfaid:all " + o + " -execute -echo " +
                                    shell_quote(dates_follow.substr(0, dates_follow.size() - 1)) +
                                    " -a -G1 -s3 -ModifyDate " + o);
  const std::size_t split = exiftool.output.find(dates_follow);
  const std::string id = exiftool.output.substr(0, split);
  const std::string dates = split == std::string::npos ? std::string() : exiftool.output.substr(split + dates_follow.size());
  if (id.find("Part                            : " + part) == std::string::npos ||
      id.find("Conformance                     : B") == std::string::npos) {
    fail("exiftool -XMP-pdfaid:all", id);
  }
  // The packet: well-formed XML, RDF that rapper reads, its title the
  // Info title, and the profile stream's bytes.
  const std::string script =
      "import pikepdf, sys\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "open(sys.argv[2], 'wb').write(p.Root.Metadata.read_bytes())\n"
      "t = p.docinfo.get('/Title')\n"
      "print('info-title:' + ('' if t is None else str(t) if isinstance(t, pikepdf.String) else '(not text)'))\n"
      "with p.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as m:\n"
      "    print('dc-title:' + str(m.get('dc:title', '')))\n"
      "for i in p.Root.get('/OutputIntents', []):\n"
      "    if i.get('/S') == '/GTS_PDFA1':\n"
      "        try:\n"
      "            open(sys.argv[3], 'wb').write(i.DestOutputProfile.read_bytes())\n"
      "        except Exception as e:\n"
      "            print('profile-unreadable:' + str(e).replace('\\n', ' '))\n";
  {
    std::ofstream s(dir / "read.py");
    s << script;
  }
  const auto read = run_command(preflight_test::system_python + " " + (dir / "read.py").string() + " " + o + " " +
                                (dir / "packet.xml").string() + " " + (dir / "profile.icc").string());
  if (read.status != 0) {
    fail("pikepdf", read.output);
    return problems;
  }
  const auto xmllint = run_command("xmllint --noout " + (dir / "packet.xml").string());
  if (xmllint.status != 0) fail("xmllint", xmllint.output);
  const auto rapper = run_command("rapper -q -i rdfxml -f scanForRDF -c " + (dir / "packet.xml").string());
  if (rapper.status != 0) fail("rapper", rapper.output);
  const auto line_after = [&](const std::string& key) {
    const std::size_t at = read.output.find(key);
    if (at == std::string::npos) return std::string("(missing)");
    return read.output.substr(at + key.size(), read.output.find('\n', at) - at - key.size());
  };
  // A Title that is no text string (a stream, say) is no title to a
  // reader, and the packet mirrors none.
  const std::string info_title = line_after("info-title:");
  if ((info_title == "(not text)" ? "" : info_title) != line_after("dc-title:")) {
    fail("dc:title " + line_after("dc-title:") + " beside Info " + info_title, "");
  }
  if (read.output.find("profile-unreadable:") != std::string::npos) {
    fail("the output intent's profile can't be decoded", line_after("profile-unreadable:"));
  }
  if (std::filesystem::exists(dir / "profile.icc")) {
    const auto bytes = base_testing::read_file_text(dir / "profile.icc");
    const auto ours = run_command(tool + " profile " + (dir / "ours.icc").string());
    if (ours.status != 0 || (bytes.size() == 2524 && bytes != base_testing::read_file_text(dir / "ours.icc"))) {
      fail("the profile stream isn't the profile", "");
    }
  }
  // One modification date for the PDF and XMP groups.
  std::istringstream lines(dates);
  std::vector<std::string> values;
  std::vector<std::string> groups;
  for (std::string line; std::getline(lines, line);) {
    // "GROUP VALUE"
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    groups.push_back(line.substr(0, space));
    values.push_back(line.substr(space + 1));
  }
  if (values.size() != 2 || values[0] != values[1] ||
      std::find(groups.begin(), groups.end(), "PDF") == groups.end() ||
      std::find(groups.begin(), groups.end(), "XMP-xmp") == groups.end()) {
    fail("exiftool -ModifyDate", dates);
  }
  // Nothing PDF/A forbids is left for mutool to show.
  const auto shown = run_command("mutool show " + o + " grep");
  for (const char* word : {"/JavaScript", "/Launch", "/AA", "/NeedAppearances true"}) {
    if (holds_name(shown.output, word)) fail(std::string("mutool show: ") + word, "");
  }
  // The text is what it was: the words pdftotext reads (redrawn
  // appearances may lay them out anew).
  if (!poppler_reads) return problems;
  const auto text_in = run_command("pdftotext " + shell_quote(in.string()) + " - 2>/dev/null", 120);
  const auto text_out = run_command("pdftotext " + o + " - 2>/dev/null", 120);
  const double kept = words_kept(text_in.output, text_out.output);
  if (kept < 0.99) fail("pdftotext keeps " + std::to_string(kept) + " of the words", text_out.output);
  return problems;
}

// The first 20 pages rendered at 50 dpi beside the input's: the conversion
// changes no content, so each must come out alike. Pages with annotations,
// whose flags and actions the repairs may change, are compared without
// them. Device colour the conversion gave a Default space is rendered
// through its profile, which pdftoppm does not do for device colour, so
// the pages are compared with those spaces taken out again.
inline std::vector<std::string> compare_pages(const std::filesystem::path& in, const std::filesystem::path& out,
                                              const base_testing::TempDir& dir) {
  std::vector<std::string> problems;
  const std::string script =
      "import pikepdf, sys\n"
      "keys = ('/DefaultCMYK', '/DefaultRGB', '/DefaultGray')\n"
      "def spaces(pdf):\n"
      "    found = []\n"
      "    for o in pdf.objects:\n"
      "        d = o.stream_dict if isinstance(o, pikepdf.Stream) else o if isinstance(o, pikepdf.Dictionary) else None\n"
      "        for holder in (d, d.get('/Resources') if d is not None else None):\n"
      "            cs = holder.get('/ColorSpace') if isinstance(holder, pikepdf.Dictionary) else None\n"
      "            if isinstance(cs, pikepdf.Dictionary): found.append(cs)\n"
      "    return found\n"
      "i = pikepdf.open(sys.argv[1])\n"
      "p = pikepdf.open(sys.argv[2])\n"
      "print(' '.join(str(n + 1) + ('a' if '/Annots' in g.obj else '') for n, g in enumerate(p.pages[:20])))\n"
      "stripped = False\n"
      "if not any(k in cs for cs in spaces(i) for k in keys):\n"
      "    for cs in spaces(p):\n"
      "        for k in keys:\n"
      "            if k in cs:\n"
      "                del cs[k]\n"
      "                stripped = True\n"
      "if stripped: p.save(sys.argv[3])\n";
  {
    std::ofstream s(dir / "pages.py");
    s << script;
  }
  const std::filesystem::path plain = dir / "out-plain.pdf";
  const auto pages = run_command(preflight_test::system_python + " " + (dir / "pages.py").string() + " " +
                                     shell_quote(in.string()) + " " + shell_quote(out.string()) + " " +
                                     shell_quote(plain.string()),
                                 120, base_testing::ErrorOutput::discarded);
  const std::filesystem::path shown_out = std::filesystem::exists(plain) ? plain : out;
  std::istringstream numbers(pages.output);
  int shown = 0;
  for (std::string page; numbers >> page && shown < 20; ++shown) {
    const bool annotated = page.ends_with('a');
    if (annotated) page.pop_back();
    const std::string options = annotated ? " -hide-annotations" : "";
    const std::string a = (dir / ("in-" + page)).string();
    const std::string b = (dir / ("out-" + page)).string();
    run_command("pdftoppm -r 50" + options + " -f " + page + " -l " + page + " -singlefile " + shell_quote(in.string()) + " " + a, 300);
    run_command("pdftoppm -r 50" + options + " -f " + page + " -l " + page + " -singlefile " + shell_quote(shown_out.string()) + " " + b, 300);
    const auto x = base_testing::read_ppm(a + ".ppm");
    const auto y = base_testing::read_ppm(b + ".ppm");
    if (!x || !y) {
      if (x.has_value() != y.has_value()) problems.push_back("page " + page + " renders on one side only");
      continue;
    }
    const double db = base_testing::psnr(*x, *y);
    if (db < 45) problems.push_back("page " + page + " at " + std::to_string(db) + " dB");
  }
  return problems;
}

// The lines of `pdffonts` whose "emb" column says no, Type 3 fonts (which
// have no font program) left out. A long name pushes the columns to the
// right, so they are counted from the end: emb, sub, uni, object, generation.
inline std::vector<std::string> unembedded_fonts(const std::filesystem::path& file) {
  std::vector<std::string> out;
  const auto fonts = run_command("pdffonts " + shell_quote(file.string()) + " 2>/dev/null");
  std::istringstream lines(fonts.output);
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 7) {
      out.push_back(line);
      continue;
    }
    if (w[w.size() - 5] == "no" && line.find(" Type 3 ") == std::string::npos) out.push_back(line);
  }
  return out;
}

// Whether a refusal of `convert` at PDF/A-2b is one the session gives:
// the findings left ("the document can't be saved as PDF/A-2b: {clause}
// {message}", then " (and {n} more)"), a signed document, a permission
// missing, or a file it can't open (its path first).
inline bool known_refusal(const std::string& line, const std::filesystem::path& in) {
  static const std::string findings = "the document can't be saved as PDF/A-2b: 6.";
  if (line.starts_with(findings)) {
    const std::size_t space = line.find(' ', findings.size());
    return space != std::string::npos && space + 1 < line.size() &&
           line.find_first_not_of("0123456789.", findings.size()) == space;
  }
  return line == "Save as PDF/A-2b isn't possible in a signed document: it would rewrite the file and invalidate "
                 "the signatures" ||
         line.starts_with("the document's security settings don't allow removing the encryption, which PDF/A "
                          "forbids") ||
         line.starts_with(in.string() + ": ");
}

// A converted corpus file: refused with the findings' text, or judged by
// the outside tools. Returns the problems; `refusal` (when given) gets the
// refusal's line, or stays empty for a file converted.
inline std::vector<std::string> convert_corpus_file(const base_testing::CorpusFile& file, bool render_pages,
                                                    std::string* refusal = nullptr) {
  std::vector<std::string> problems;
  base_testing::TempDir dir;
  const std::filesystem::path in = base_testing::corpus_path(file);
  const std::filesystem::path out = dir / "out.pdf";
  const std::string level = "2";
  const auto converted = preflight("convert " + shell_quote(in.string()) + " " + out.string(), 600);
  if (converted.status != 0) {
    // A refusal: one line, nothing written.
    std::string line = converted.output;
    if (line.ends_with('\n')) line.pop_back();
    if (converted.status != 2 || line.empty() || line.find('\n') != std::string::npos ||
        !known_refusal(line, in) || std::filesystem::exists(out)) {
      problems.push_back("convert " + std::to_string(converted.status) + ": " + converted.output);
    }
    if (refusal != nullptr) *refusal = line;
    return problems;
  }
  // Of a file poppler does not finish reading, its tools judge nothing.
  const bool poppler_reads = !base_testing::poppler_hangs_on(file);
  problems = judge_converted(in, out, level, file.qpdf_check, dir, poppler_reads);
  if (!poppler_reads) return problems;
  for (const std::string& line : unembedded_fonts(out)) problems.push_back("pdffonts: " + line);
  if (render_pages) {
    for (const std::string& p : compare_pages(in, out, dir)) problems.push_back(p);
  }
  return problems;
}

}  // namespace preflight_tool_test
