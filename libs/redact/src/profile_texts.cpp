#include "redact/profile_texts.hpp"

#include "base/utf8.hpp"

namespace varnosta::redact {
namespace {

bool printable(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\t'; }

// A byte of Latin-1 that a text holds: printable ASCII or a letter past it.
bool latin1_text(std::uint8_t b) { return printable(b) || b >= 0xA0; }

}  // namespace

std::vector<std::string> icc_profile_texts(std::span<const std::uint8_t> profile) {
  std::vector<std::string> out;
  std::string run;
  const auto close = [&] {
    if (run.size() >= 2) out.push_back(std::move(run));
    run.clear();
  };
  for (const std::uint8_t b : profile) {
    if (printable(b)) {
      run.push_back(static_cast<char>(b));
    } else {
      close();
    }
  }
  close();
  // UTF-16BE, from either byte: a run starts at an even or an odd offset.
  for (std::size_t start = 0; start < 2; ++start) {
    for (std::size_t at = start; at + 1 < profile.size(); at += 2) {
      if (profile[at] == 0 && latin1_text(profile[at + 1])) {
        base::append_utf8(run, profile[at + 1]);
      } else {
        close();
      }
    }
    close();
  }
  return out;
}

}  // namespace varnosta::redact
