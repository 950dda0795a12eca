/*
 * Sorts the arguments into options and positional words, then runs the branch whose command name
 * and positional count both match; anything else falls through to the usage text and status 1.
 * Each branch reads its files, hands the bytes or parsed JSON to one tolvanesk::motor function and
 * prints what comes back on out. A file that can't be read or a bad number ends with 1; input of
 * the wrong kind, or an error from the motor, goes through refuse and ends with 2.
 */
#include "fontes_commands.hpp"

#include "tool_args.hpp"
#include "tolvanesk-motor/document_fonts.hpp"

#include <base/utf8.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::string_view usage = fontes_usage;

// The loop has no step of its own: decode_utf8_lossy moves pos past each character it decodes.
std::u32string characters(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8_lossy(text, pos));
  return out;
}

}  // namespace

int run_fontes_command(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << usage;
    return 1;
  }
  const std::string& command = args[0];
  std::vector<std::string> positional;
  bool bold = false;
  std::optional<double> espaco;
  std::optional<std::array<double, 3>> variant;
  // Options are taken out before the command is looked at, so they may stand before, between or
  // after the positional words and don't count towards them.
  for (tool_args::Arguments a(args.subspan(1)); !a.done(); a.next()) {
    if (a.option("--negrito")) {
      bold = true;
    } else if (a.option("--espaco", 1)) {
      espaco = tool_args::parse_real(*a.take());
      if (!espaco) {
        err << "tolvanesk-fontes: --espaco takes a number\n";
        return 1;
      }
    } else if (a.option("--variante", 3)) {
      std::array<double, 3> v{};
      for (double& x : v) {
        const auto n = tool_args::parse_real(*a.take());
        if (!n) {
          err << "tolvanesk-fontes: --variante takes three numbers\n";
          return 1;
        }
        x = *n;
      }
      variant = v;
    } else {
      positional.emplace_back(a.current());
    }
  }
  auto refuse = [&](const std::string& message) {
    err << message << "\n";
    return 2;
  };
  if (command == "apoio" && (positional.size() == 1 || positional.size() == 2)) {
    const auto font = tool_args::read_input_file(positional[0]);
    if (!font) return 1;
    std::u32string text;
    if (positional.size() == 2) {
      text = characters(positional[1]);
    } else {
      // Without TEXTO the set is ASCII 32 to 126, 95 characters with the space.
      for (char32_t c = 32; c < 127; ++c) text.push_back(c);
    }
    const auto r = tolvanesk::motor::fallback_glyphs_json(*font, text);
    if (!r) return refuse(r.error());
    out << r->dump() << "\n";
    return 0;
  }
  if (command == "escrever" && positional.size() == 2) {
    const auto text = tool_args::read_input_file(positional[0]);
    if (!text) return 1;
    // The last argument turns exceptions off: bad JSON gives a discarded value, which must be
    // tested before use.
    const auto glyphs = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    if (glyphs.is_discarded()) return refuse("escrever: " + positional[0] + " não é JSON");
    const auto r = tolvanesk::motor::write_document_font_json(glyphs, {bold, espaco, variant});
    if (!r) return refuse(r.error());
    // Opened only once the font is built, so a refusal leaves an earlier file as it was.
    std::ofstream file(positional[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers both as
    // well as the flush.
    if (!file.flush()) {
      err << "tolvanesk-fontes: cannot write " << positional[1] << "\n";
      return 1;
    }
    out << r->report << "\n";
    return 0;
  }
  if (command == "ler" && positional.size() == 2) {
    const auto font = tool_args::read_input_file(positional[0]);
    if (!font) return 1;
    const auto r = tolvanesk::motor::built_font_glyphs_json(*font, characters(positional[1]));
    if (!r) return refuse(r.error());
    out << r->dump() << "\n";
    return 0;
  }
  if (command == "linhas" && positional.size() >= 4 && positional.size() <= 6) {
    const auto image = tool_args::read_input_file(positional[0]);
    if (!image) return 1;
    const auto w = tool_args::parse_real(positional[1]);
    const auto h = tool_args::parse_real(positional[2]);
    // Written as !(x >= 1) so that NaN fails too. The upper bound keeps the casts below in range,
    // and 2.5 is refused because its floor is 2.
    if (!w || !h || !(*w >= 1) || !(*h >= 1) || *w > 1048576 || *h > 1048576 || std::floor(*w) != *w ||
        std::floor(*h) != *h) {
      err << "tolvanesk-fontes: LARGURA and ALTURA are whole numbers of pixels\n";
      return 1;
    }
    const auto text = tool_args::read_input_file(positional[3]);
    if (!text) return 1;
    const auto options = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    if (options.is_discarded() || !options.is_object()) return refuse("linhas: " + positional[3] + " não é um objeto JSON");
    // fonts owns the bytes and views points into them, so both must live until page_lines_json
    // returns. When fonts grows, only the shared pointers move, and earlier views stay valid.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> fonts;
    std::vector<std::span<const std::uint8_t>> views;
    for (std::size_t i = 4; i < positional.size(); ++i) {
      fonts.push_back(tool_args::read_input_file(positional[i]));
      if (!fonts.back()) return 1;
      views.emplace_back(*fonts.back());
    }
    const auto r = tolvanesk::motor::page_lines_json(*image, static_cast<std::uint64_t>(*w),
                                                     static_cast<std::uint64_t>(*h), options, views);
    if (!r) return refuse(r.error());
    out << r->dump() << "\n";
    return 0;
  }
  err << usage;
  return 1;
}
