/*
 * Reopens an edited PDF with the tovrin syntax parser and compares its page count with the
 * expected one, turning load errors and most exceptions into a result.
 */
#include "render/page_count_check.hpp"

#include "tovrin-syntax/document.hpp"

#include <fmt/format.h>

#include <exception>
#include <new>

namespace varnosta::render {
namespace {

namespace syntax = tovrin::syntax;

// The same load error means a rejected password if one was given and a required one if not. The
// three errors that break out share one kind and differ in the message.
PageCountCheck from_error(syntax::SyntaxLoadError error, bool password_given) {
  switch (error) {
    case syntax::SyntaxLoadError::PasswordProtected:
      return {password_given ? PageCountCheck::Kind::PasswordRejected : PageCountCheck::Kind::PasswordRequired, {}};
    case syntax::SyntaxLoadError::Invalid:
      return PageCountCheck::failed("no readable page tree or cross-reference data was found");
    case syntax::SyntaxLoadError::MissingIDEntry:
    case syntax::SyntaxLoadError::InvalidEncryption:
    case syntax::SyntaxLoadError::UnsupportedAlgorithm:
      break;
  }
  return {PageCountCheck::Kind::EncryptionUnsupported,
          fmt::format("encryption not supported: {}", syntax::syntax_load_error_name(error))};
}

}  // namespace

PageCountCheck check_page_count_after_edit(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                                           const std::optional<std::string_view>& password,
                                           std::uint64_t expected) {
  const std::string_view given = password.value_or(std::string_view());
  try {
    auto document = syntax::syntax_pdf_open(bytes, syntax::as_bytes(given));
    // An empty password counts as none given, so a protected file then reports that one is
    // required.
    if (!document) return from_error(document.error(), !given.empty());
    const std::uint64_t found = document->pages.size();
    if (found != expected) {
      return PageCountCheck::failed(fmt::format("the edit changed the page count from {} to {}", expected, found));
    }
    // The default value is the passing result.
    return {};
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the next, because std::bad_alloc derives from
    // std::exception.
    throw;
  } catch (const std::exception& e) {
    return PageCountCheck::failed(fmt::format("the parser crashed: {}", e.what()));
  } catch (...) {
    return PageCountCheck::failed("the parser crashed: unknown panic");
  }
}

}  // namespace varnosta::render
