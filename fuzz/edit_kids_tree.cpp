// Fuzzes field tree pruning over a tree read from the input: object n
// (from 1) has the kids listed on line n, numbers beyond the tree standing
// for widgets; "r" marks removed objects. The pruning must end, and no node
// may be examined more than 65 times.
#include "edit/object_edits.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size > 20000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> bodies;
  std::set<pdf::CosObjectId> removed;
  std::istringstream lines(input);
  std::string line;
  while (std::getline(lines, line) && bodies.size() < 400) {
    std::istringstream words(line);
    std::string word, kids;
    bool leaf = true;
    while (words >> word) {
      if (word == "r") {
        removed.insert({static_cast<std::uint32_t>(bodies.size() + 1), 0});
        continue;
      }
      unsigned long n = 0;
      try {
        n = std::stoul(word);
      } catch (...) {
        continue;
      }
      if (n == 0 || n > 1000) continue;
      kids += std::to_string(n) + " 0 R ";
      leaf = false;
    }
    bodies.push_back(leaf ? "<< /Subtype /Widget >>" : "<< /Kids [" + kids + "] >>");
  }
  if (bodies.empty()) return 0;
  const std::string file = fuzz_pdf::make_pdf(bodies);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return 0;
  std::vector<pdf::CosObject> fields;
  for (std::uint32_t i = 1; i <= bodies.size() && i <= 8; ++i) fields.push_back(pdf::CosObject::reference(i, 0));
  edit::KidsMemo memo;
  const auto kept = edit::prune_kids_entries(*document, fields, removed, nullptr, memo);
  if (kept.size() > fields.size()) std::abort();
  for (const auto& [id, entry] : memo) {
    if (entry.depth > edit::kids_depth_limit || entry.examinations > edit::kids_depth_limit + 1) std::abort();
  }
  return 0;
}
