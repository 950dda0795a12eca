/*
 * Keeps a full name per thread in thread-local storage and gives the system a copy cut to its
 * limit.
 */
#include "base/thread_name.hpp"

#include <pthread.h>

#include <array>

namespace base {
namespace {

std::string& full_name_slot() {
  thread_local std::string name;
  return name;
}

}  // namespace

// The limit counts bytes: "aé" cut to 2 would split the é, so only "a" remains.
std::string cut_utf8(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  std::size_t end = limit;
  // Step back over continuation bytes so that a character is never split.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

void set_current_thread_name(std::string_view full_name, std::string_view os_name) {
  full_name_slot().assign(full_name);
  const std::string cut = cut_utf8(os_name, os_thread_name_limit);
  pthread_setname_np(pthread_self(), cut.c_str());
}

// The reference is to the calling thread's own string, which the next set call overwrites.
const std::string& current_thread_name() { return full_name_slot(); }

std::string os_thread_name() {
  std::array<char, 64> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
  return std::string(buffer.data());
}

}  // namespace base
