// varnosta-preflight: a developer tool over the PDF/A checks and the
// conversion. Lists what keeps a file from being PDF/A-2b, PDF/A-2u or PDF/A-3b,
// shows what the conversion would do, converts through an engine session
// and writes the conversion's sRGB profile.
#include "base/command_line.hpp"
#include "brenvik/open_error.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/open_document.hpp"
#include "preflight/convert_to_pdfa.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/srgb_profile.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tool_args.hpp>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace preflight = varnosta::preflight;
namespace engine = varnosta::engine;

// Findings and failures have separate statuses, so a script can tell a file that falls short of
// the level (1) from a run that couldn't be done (2). Wrong usage counts as 2.
constexpr int exit_clean = 0;
constexpr int exit_findings = 1;
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-preflight COMMAND FILE [ARGS]\n"
    "  check FILE [--level 2b|2u|3b] [--password P] [--json]\n"
    "                 what keeps FILE from the level (2b when not given): one finding per\n"
    "                 line, its clause, its page (from 1) or -, its message; exit 1 with\n"
    "                 findings, 0 without\n"
    "  plan FILE [--level 2b|2u|3b]\n"
    "                 the conversion of FILE in memory: its report lines, then the findings\n"
    "                 it leaves; nothing is written\n"
    "  convert FILE OUT [--level 2b|2u|3b] [--password P]\n"
    "                 converts FILE in an editing session and writes the saved file to OUT\n"
    "  profile OUT    writes the conversion's sRGB output profile\n";

// The text is passed as an argument, not as the format, so braces in a path or message are printed
// as they are. Returning the status lets callers report and leave in one statement.
int fail(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return exit_error;
}

// One set of options serves all commands, and each command turns down those it doesn't take. bad
// is set only by an unknown level and is tested in main before any command runs.
struct Options {
  std::vector<std::string> positional;
  preflight::PdfaLevel level = preflight::PdfaLevel::Pdfa2b;
  std::optional<std::string> password;
  bool json = false;
  bool bad = false;
};

// Starts at argument 2, behind the program and the command. Whatever isn't a known option becomes
// positional, so a mistyped flag shows up as a wrong count: "check a.pdf --jsn" has two
// positionals and gets the usage text.
Options read_options(int argc, char** argv) {
  Options o;
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (a.option("--level", 1)) {
      const std::string_view value = *a.take();
      if (value == "2b") {
        o.level = preflight::PdfaLevel::Pdfa2b;
      } else if (value == "3b") {
        o.level = preflight::PdfaLevel::Pdfa3b;
      } else if (value == "2u") {
        o.level = preflight::PdfaLevel::Pdfa2u;
      } else {
        o.bad = true;
      }
    } else if (a.option("--password", 1)) {
      o.password = std::string(*a.take());
    } else if (a.option("--json")) {
      o.json = true;
    } else {
      o.positional.emplace_back(a.current());
    }
  }
  return o;
}

// A document that can't be opened is reported here with its path, so callers return exit_error
// without a message of their own.
std::optional<pdf::CosDocument> open(const std::string& path, const std::optional<std::string>& password) {
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return std::nullopt;
  auto document = pdf::open_document(
      bytes, password ? pdf::SecurityCredentials::with_password(*password) : pdf::SecurityCredentials::none());
  if (!document) {
    fmt::print(stderr, "{}: {}\n", path, document.error().text());
    return std::nullopt;
  }
  return std::move(*document);
}

std::string page_text(const preflight::PdfaFinding& finding) {
  return finding.page ? std::to_string(*finding.page + 1) : std::string("-");
}

// With no findings the text form prints nothing, while the JSON form still prints an empty array,
// so its output can be parsed either way.
void print_findings(const std::vector<preflight::PdfaFinding>& findings, bool json) {
  if (!json) {
    for (const preflight::PdfaFinding& f : findings) {
      fmt::print("{}\t{}\t{}\n", f.clause, page_text(f), f.message);
    }
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const preflight::PdfaFinding& f : findings) {
    nlohmann::json item;
    item["clause"] = std::string(f.clause);
    // page and object are written as null when absent, so each item has the same keys. The page is
    // counted from 1 here too.
    item["page"] = f.page ? nlohmann::json(*f.page + 1) : nlohmann::json(nullptr);
    item["message"] = f.message;
    item["object"] = f.object ? nlohmann::json(f.object->text()) : nlohmann::json(nullptr);
    item["fixable"] = f.fixable;
    list.push_back(std::move(item));
  }
  // Messages hold text from the file, which need not be UTF-8.
  fmt::print("{}\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool write_bytes(const std::string& out, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only then. On either failure the
  // partial file is removed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return false;
  }
  return true;
}

int check(const Options& o) {
  if (o.positional.size() != 1) return fail(usage_text);
  auto document = open(o.positional[0], o.password);
  if (!document) return exit_error;
  const std::vector<preflight::PdfaFinding> findings = preflight::check_pdfa_document(*document, o.level);
  print_findings(findings, o.json);
  return findings.empty() ? exit_clean : exit_findings;
}

int plan(const Options& o) {
  // --json and --password are parsed for all commands but are no part of plan, so they lead to the
  // usage text instead of being ignored.
  if (o.positional.size() != 1 || o.json || o.password) return fail(usage_text);
  auto document = open(o.positional[0], std::nullopt);
  if (!document) return exit_error;
  auto converted = preflight::convert_to_pdfa(*document, o.level);
  if (!converted) return fail(converted.error().text());
  for (const std::string& line : converted->lines) fmt::print("{}\n", line);
  print_findings(converted->findings, false);
  // The status follows the findings left after the conversion: a file with problems that the
  // conversion resolves completely exits with 0.
  return converted->findings.empty() ? exit_clean : exit_findings;
}

// Runs the conversion as an edit: open the file in a session, apply one batch, then write the
// bytes the session has committed. Findings that remain are not listed and don't change the
// status; running check on OUT shows them.
int convert(const Options& o) {
  if (o.positional.size() != 2 || o.json) return fail(usage_text);
  // The editing session opens files without a password, or with the empty
  // one that every reader may use.
  if (o.password && !o.password->empty()) {
    return fail("converting a file that needs a password to open is not available in this build");
  }
  const std::string& path = o.positional[0];
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return exit_error;
  engine::EngineSession session = engine::session_new();
  // Set before the file is opened, so the setting is already in force when the session takes the
  // document in.
  engine::set_scripts_off(session, true);
  auto opened = engine::open_for_editing(session, path, bytes);
  if (!opened) return fail(fmt::format("{}: {}", path, brenvik::open_error_text(opened.error())));
  // The two flags go by position: the first is true for 3b, the second for 2u, and both are false
  // for 2b. Swapping them would silently convert to the wrong level.
  auto applied = engine::apply_batch_with_history(
      session, *opened, engine::ConvertToPdfA{o.level == preflight::PdfaLevel::Pdfa3b, o.level == preflight::PdfaLevel::Pdfa2u});
  if (!applied) return fail(applied.error().text());
  auto document = engine::find_document(session, *opened);
  if (!document) return fail(document.error().text());
  // A reference into the session's document, so the session must live until the bytes are written.
  const pdf::SharedBuffer& committed = (*document)->committed_bytes;
  if (!write_bytes(o.positional[1], std::span<const std::uint8_t>(committed->data(), committed->size()))) {
    return fail(fmt::format("{}: can't write the file", o.positional[1]));
  }
  return exit_clean;
}

// Reads no document: the one positional argument is the output path, not an input file.
int profile(const Options& o) {
  if (o.positional.size() != 1 || o.json || o.password) return fail(usage_text);
  const std::vector<std::uint8_t> bytes = preflight::build_srgb_profile();
  if (!write_bytes(o.positional[0], bytes)) return fail(fmt::format("{}: can't write the file", o.positional[0]));
  return exit_clean;
}

}  // namespace

int main(int argc, char** argv) {
  // The number beside each option is how many values it takes and has to agree with read_options.
  // This runs before the argument count is tested, so a request for the usage is answered first.
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--level", 1}, {"--password", 1}, {"--json", 0}})) {
    return *answer;
  }
  if (argc < 2) return fail(usage_text);
  const std::string command = argv[1];
  const Options o = read_options(argc, argv);
  if (o.bad) return fail(usage_text);
  if (command == "check") return check(o);
  if (command == "plan") return plan(o);
  if (command == "convert") return convert(o);
  if (command == "profile") return profile(o);
  // Reached by an unknown command, which prints the usage and exits with 2 like the other errors.
  return fail(usage_text);
}
