// The named destinations of the input: both searches and the index against
// each other, destination chains, the initial view, and the pruning that
// deleting a page does.
#include "organize/delete_pages.hpp"
#include "organize/destinations.hpp"
#include "organize/initial_view.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none(), 1 << 18);
  if (!document) return 0;
  organize::DestinationLookup lookup = organize::destination_lookup_with_pages(*document);
  const organize::NamedDestinations index(*document);
  for (const char* name : {"a", "b", "c", "1", "Chapter1", ""}) {
    const auto searched = organize::find_named_destination(*document, name);
    const auto indexed = index.find(name);
    // The index answers as the search does.
    if (searched.has_value() != indexed.has_value() || (searched && !(*searched == *indexed))) std::abort();
    if (auto found = organize::lookup_named_destination(lookup, *document, name)) {
      if (auto array = organize::resolve_destination_array(lookup, *document, *found)) {
        (void)organize::destination_page_index(lookup, *array);
      }
    }
  }
  const organize::InitialView view = organize::read_initial_view(*document);
  {
    pdf::CosDocument copy = *document;
    (void)organize::set_initial_view(copy, view);
  }
  pdf::CosDocument copy = *document;
  (void)organize::delete_pages(copy, std::vector<std::uint64_t>{0});
  return 0;
}
