#pragma once

#include <string>
#include <string_view>

// Thread names. Linux keeps at most 15 bytes of a thread's name, so a worker
// gives the operating system a short form and keeps its full name in-process.
namespace base {

// The longest name the operating system keeps for a thread.
inline constexpr std::size_t os_thread_name_limit = 15;

// `name` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string_view name, std::size_t limit);

// Names the calling thread: the operating system gets `os_name` cut to
// os_thread_name_limit bytes; `full_name` is what current_thread_name gives.
void set_current_thread_name(std::string_view full_name, std::string_view os_name);

// The full name of the calling thread; empty when it was never named.
const std::string& current_thread_name();

// The name the operating system holds for the calling thread.
std::string os_thread_name();

}  // namespace base
