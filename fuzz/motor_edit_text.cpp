// Fuzzes the rewrite of a text block: the first line of the input is the
// options (block 0 of page 1 given a short text when they do not parse), the
// rest the PDF.
#include "tolvanesk-motor/fuzz_entry.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

using namespace tolvanesk::motor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\n');
  const std::string_view head = cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
  const std::size_t body = cut == std::string_view::npos ? 0 : cut + 1;
  nlohmann::json options = nlohmann::json::parse(head, nullptr, false);
  if (!options.is_object()) options = nlohmann::json{{"pagina", 1}, {"bloco", 0}, {"texto", "novo texto"}};
  const ByteView pdf(data + body, size - body);
  const ByteView inputs[] = {pdf};
  auto r = run_operation_without_office_for_testing(MotorRequest{Operation::EditarTexto, inputs, options});
  if (!r) return 0;
  const auto report = nlohmann::json::parse(r->report, nullptr, false);
  if (!report.is_object() || !r->pdf || !report["fonte"].is_string() || !report["letrasSemFonte"].is_string()) {
    std::abort();
  }
  return 0;
}
