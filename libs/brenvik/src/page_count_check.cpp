#include "brenvik/page_count_check.hpp"

#include "open_with_password.hpp"
#include "organize/page_tree.hpp"

#include <fmt/format.h>

#include <exception>
#include <new>

namespace brenvik {

std::optional<OpenError> check_page_count_after_edit(
    const varnosta::pdf::SharedBuffer& bytes, const std::optional<std::string_view>& password,
    std::uint64_t expected) {
  try {
    auto document = open_with_password(bytes, password);
    if (!document) return document.error();
    auto pages = varnosta::organize::list_page_refs(*document);
    if (!pages) {
      return OpenError::not_readable("no readable page tree or cross-reference data was found");
    }
    if (pages->size() != expected) {
      return OpenError::not_readable(
          fmt::format("the edit changed the page count from {} to {}", expected, pages->size()));
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return OpenError::not_readable(fmt::format("the parser crashed: {}", e.what()));
  } catch (...) {
    return OpenError::not_readable("the parser crashed: unknown error");
  }
}

}  // namespace brenvik
