#pragma once

#include <exception>
#include <expected>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

// Running engine work so that a crash becomes a value. A crash is an
// exception that the work let escape; its text is the exception's message,
// or "unknown error" when it carries none. Running out of memory is not
// caught: it ends the program, as everywhere in the engine.
namespace varnosta::engine {

template <typename F>
auto run_guarded(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
  using Result = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<Result>) {
      std::forward<F>(work)();
      return {};
    } else {
      return std::forward<F>(work)();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    const char* text = e.what();
    return std::unexpected(std::string(text != nullptr && *text != '\0' ? text : "unknown error"));
  } catch (...) {
    return std::unexpected(std::string("unknown error"));
  }
}

}  // namespace varnosta::engine
