// An edit kind, a data path and a value from the first bytes of the input
// (split at NUL bytes), the rest a datasets packet: each edit kind applied
// to it. A text the edit changes must still parse (inside the packet
// wrapper when the input needed it), and the writer's check accepts it.
#include "xfa/data_edit.hpp"
#include "xfa/data_write.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/xml.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool parses(std::string_view text, bool wrapped) {
  using namespace varnosta::xfa;
  if (!wrapped) return parse_xfa_xml(text, 1000000).has_value();
  std::string inside(packet_wrapper_open);
  inside += text;
  inside += packet_wrapper_close;
  return parse_xfa_xml(inside, 1000000).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::xfa;
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto take = [&rest] {
    const std::size_t cut = rest.find('\0');
    const std::string_view piece = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return piece;
  };
  const std::string_view path_text = take();
  const std::string_view value = take();
  const std::string_view text = rest;
  const SomPath path = som_path_from_text(path_text);
  const bool whole_xdp = (selector & 0x10) != 0;

  std::vector<XfaDataEdit> edits;
  if (!path.empty()) {
    XfaDataValue first{std::string(path_text), path, std::string(value), (selector & 0x20) != 0};
    XfaDataValue second = first;
    second.path.back().index += 1;
    edits.push_back(ValuesEdit{{first, second}});
  }
  edits.push_back(RemoveEdit{path});
  ImportedDataElement element{std::string(path_text), std::nullopt, {{std::string(value), std::nullopt, "v"}},
                              std::string(value), {}};
  // (A child in the data namespace is left out: under a data element that
  // binds no prefix to it, the written "xfa:" prefix is undeclared and the
  // writer's check refuses the text.)
  element.children.push_back({"child", std::nullopt, {}, std::string(value), {}});
  element.children.push_back({"other", std::string("urn:x"), {{"a", std::string("urn:y"), "1"}}, "", {}});
  edits.push_back(ReplaceDataEdit{{element}});
  edits.push_back(TypedContentEdit{path, std::string(value), "QUJD"});

  const bool direct = parses(text, false);
  const bool wrapped = !direct && !whole_xdp && parses(text, true);
  const XfaDataEdit& edit = edits[selector % edits.size()];
  std::vector<std::string> warnings;
  const DataEditResult result = apply_data_edit(text, whole_xdp, edit, warnings);
  if (result.status == DataEditStatus::Changed) {
    if (!direct && !wrapped) __builtin_trap();  // nothing unreadable is edited
    if (!parses(result.text, wrapped)) __builtin_trap();
    std::vector<std::string> check;
    if (!check_datasets_text(result.text, whole_xdp, check)) __builtin_trap();
  }
  if (result.status == DataEditStatus::Refused && warnings.empty()) __builtin_trap();
  (void)encode_packet_text(text, {static_cast<std::uint8_t>(selector % 3), (selector & 0x40) != 0});
  return 0;
}
