// varnosta-sign: a developer tool over signature validation's readers. Shows
// DER element trees, certificates and CMS SignedData as the library reads
// them, and checks a CMS signature over a content file.
#include "base/command_line.hpp"
#include "pdf_commands.hpp"
#include "sign_commands.hpp"
#include "validate_commands.hpp"
#include "tool_args.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Kept apart from 1, which verify-cms returns for a signature that was checked and didn't verify.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-sign COMMAND ARGS (certificates and CMS in DER or PEM)\n"
    "  der FILE [--strict]        the element tree, laid out as openssl asn1parse -i\n"
    "  cert FILE                  the certificate's fields as JSON\n"
    "  cms FILE                   content type, notices, certificates, signer and attributes\n"
    "  verify-cms FILE [CONTENT]  whether the signer's signature verifies over CONTENT\n"
    "                             (exit 0 when it does, 1 when not)\n"
    "  fields PDF                 the signature fields as the listing reads them, as JSON\n"
    "  changes PDF N [--objects]  the changes after signing of PDF against its first N bytes\n"
    "  mark PDF OUT --status S [--labels A B C] [--font standard|inter|FACE-FILE]\n"
    "                             the validity mark of status S (0 valid, 1 unknown, 2 invalid)\n"
    "                             on every signed field, written to OUT as an incremental update\n"
    "  validate PDF [--trust CERT]... [--password P]\n"
    "                             every signature's report as JSON, trusting the certificates "
    "given\n"
    "  display PDF OUT [--trust CERT]... [--labels A B C] [--password P]\n"
    "                             validates and writes the display copy with its validity marks\n"
    "--password P opens an encrypted PDF with the user or owner password P.\n";

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

// Turns a command's result into output and an exit status. Commands with a different success type
// pass only their error through it, so errors look alike. The text is written by its size, not up
// to a zero byte.
int print(const std::expected<std::string, std::string>& out) {
  if (!out) {
    fmt::print(stderr, "{}\n", out.error());
    return exit_error;
  }
  std::fwrite(out->data(), 1, out->size(), stdout);
  return 0;
}

// args[1] is the input of each command, so it is read once before the dispatch. Commands that take
// a PDF are matched first and get the raw bytes; those further down work on decoded DER.
int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  const auto input = tool_args::read_input_file(args[1]);
  if (!input) return exit_error;
  if (command == "fields" && args.size() == 2) return print(sign_tool::fields_json(input));
  if (command == "validate" || command == "display") {
    const bool display = command == "display";
    if (display && args.size() < 3) return usage();
    std::vector<std::string> trust;
    std::array<std::string, 3> labels = {"Signature valid", "Validity unknown", "Signature invalid"};
    std::optional<std::string> password;
    // Options start after OUT for display, at index 3, and directly after the PDF for validate, at
    // index 2.
    for (std::size_t i = display ? 3 : 2; i < args.size(); ++i) {
      // An option counts only when its value follows. A trailing --trust fails this test and ends
      // in the usage text, as does a second --password, while --trust may be repeated.
      if (args[i] == "--trust" && i + 1 < args.size()) {
        trust.push_back(args[++i]);
      } else if (args[i] == "--password" && i + 1 < args.size() && !password) {
        password = args[++i];
      } else if (display && args[i] == "--labels" && i + 3 < args.size()) {
        labels = {args[i + 1], args[i + 2], args[i + 3]};
        // With --labels at index 3 the texts are at 4 to 6. This step moves to 6 and the loop's
        // own increment to 7.
        i += 3;
      } else {
        return usage();
      }
    }
    if (!display) return print(sign_tool::validate_json(input, trust, password));
    auto copy = sign_tool::display_copy(input, trust, labels, password);
    if (!copy) return print(std::unexpected(copy.error()));
    // Opened only once the copy exists in memory, so a failed validation doesn't truncate an
    // existing OUT.
    std::FILE* out = std::fopen(args[2].c_str(), "wb");
    if (out == nullptr) {
      fmt::print(stderr, "cannot write {}\n", args[2]);
      return exit_error;
    }
    const bool written = std::fwrite(copy->bytes->data(), 1, copy->bytes->size(), out) == copy->bytes->size();
    // Closing flushes the remaining bytes, so its result counts as much as that of fwrite. It is
    // called first so that the file is closed in either case.
    if (std::fclose(out) != 0 || !written) {
      fmt::print(stderr, "cannot write {}\n", args[2]);
      return exit_error;
    }
    fmt::print("{} signatures marked\n", copy->marked);
    return 0;
  }
  if (command == "mark" && args.size() >= 3) {
    sign_tool::MarkRequest request;
    bool have_status = false;
    for (std::size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--status" && i + 1 < args.size()) {
        const std::string& s = args[++i];
        if (s != "0" && s != "1" && s != "2") return usage();
        // The test above leaves only three one-character texts, so the subtraction gives 0, 1 or
        // 2.
        request.status = s[0] - '0';
        have_status = true;
      } else if (args[i] == "--labels" && i + 3 < args.size()) {
        request.labels = {args[i + 1], args[i + 2], args[i + 3]};
        i += 3;
      } else if (args[i] == "--font" && i + 1 < args.size()) {
        request.font = args[++i];
      } else {
        return usage();
      }
    }
    // The status has no default: without this check a mark could claim a validity that nobody
    // asked for.
    if (!have_status) return usage();
    auto marked = sign_tool::mark_file(input, request);
    if (!marked) return print(std::unexpected(marked.error()));
    std::FILE* out = std::fopen(args[2].c_str(), "wb");
    if (out == nullptr) {
      fmt::print(stderr, "cannot write {}\n", args[2]);
      return exit_error;
    }
    const bool written = std::fwrite(marked->bytes.data(), 1, marked->bytes.size(), out) == marked->bytes.size();
    if (std::fclose(out) != 0 || !written) {
      fmt::print(stderr, "cannot write {}\n", args[2]);
      return exit_error;
    }
    fmt::print("{} widgets marked\n", marked->marked);
    return 0;
  }
  if (command == "changes" && (args.size() == 3 || (args.size() == 4 && args[3] == "--objects"))) {
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(args[2].data(), args[2].data() + args[2].size(), length);
    // The whole word must be a number. "120x" parses as 120 but stops at the x and is refused, as
    // are a minus sign and a value too large for 64 bits.
    if (ec != std::errc() || end != args[2].data() + args[2].size()) return usage();
    return print(sign_tool::changes_text(input, length, args.size() == 4));
  }
  // Everything below takes DER or PEM. An unknown command also comes through here, so a file that
  // can't be decoded is reported before the usage text is.
  auto der = sign_tool::der_or_pem(*input);
  if (!der) return print(std::unexpected(der.error()));
  if (command == "der" && (args.size() == 2 || (args.size() == 3 && args[2] == "--strict"))) {
    // The condition above admits a third word only when it is --strict, so the count alone tells
    // whether it was given.
    return print(sign_tool::der_tree(*der, args.size() == 3));
  }
  if (command == "cert" && args.size() == 2) return print(sign_tool::certificate_json(*der));
  if (command == "cms" && args.size() == 2) return print(sign_tool::cms_json(*der));
  if (command == "verify-cms" && (args.size() == 2 || args.size() == 3)) {
    // Stays null without a CONTENT argument, and verify_cms then gets a null pointer. The shared
    // pointer keeps the bytes alive during the call.
    std::shared_ptr<const std::vector<std::uint8_t>> content;
    if (args.size() == 3) {
      content = tool_args::read_input_file(args[2]);
      if (!content) return exit_error;
    }
    auto verified = sign_tool::verify_cms(*der, content.get());
    if (!verified) return print(std::unexpected(verified.error()));
    std::fwrite(verified->json.data(), 1, verified->json.size(), stdout);
    // Three outcomes for scripts: 0 verified, 1 checked but not verified, and 2, returned above,
    // when the check couldn't be made.
    return verified->verified ? 0 : 1;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
