#pragma once

namespace base_testing {

// Whether this build runs under AddressSanitizer: its allocator keeps freed
// blocks in quarantine and maps shadow memory, so memory bounds read back
// from a process are wider there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

}  // namespace base_testing
