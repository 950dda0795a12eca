#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Office documents to PDF through LibreOffice, run headless with a private,
// locked-down profile inside a bubblewrap sandbox whose only writable place,
// and only view of the user's files, is the conversion's work folder.
namespace varnosta::create {

// The private profile's registrymodifications.xcu (925 bytes).
std::string_view office_profile_text();
std::expected<void, std::error_code> write_office_profile(const std::filesystem::path& path);

// Removes the folder and everything in it; failures are ignored.
void remove_work_folder(std::filesystem::path folder);

// Removes the work folders in `temp` that a conversion of a process that is
// gone left behind (a worker killed while LibreOffice ran): copies of the
// person's documents. Only this user's folders, never one of a running
// process or a link, are touched.
void remove_stale_work_folders(const std::filesystem::path& temp);

// SIGKILL to the child's process group, then to the child, then waits for it.
void stop_converter(pid_t child);

// The bytes, or "{name}: couldn't read the converted PDF: {error}".
std::expected<std::vector<std::uint8_t>, std::string> accept_converted_pdf(
    std::expected<std::vector<std::uint8_t>, std::error_code> read, std::string_view file_name);
std::string prefix_with_file_name(std::string_view file_name, std::string message);

// "file://" and the path, with every byte outside letters, digits and
// "-._~/:" written as %XX.
std::string profile_file_url(std::string_view path);

// The bubblewrap program, or nothing when it is not installed.
std::optional<std::string> find_bwrap();

// Whether a conversion's sandbox opens on this machine: bwrap is installed
// and may make its namespaces here (a kernel or a container that forbids
// them stops it). The system's `true` is run in the same sandbox a
// conversion gets, in a work folder of its own; nothing is cached.
bool office_sandbox_opens();

// The entries ("NAME=value") of an environment that carry the person's
// language, formats and time zone: LANG, LANGUAGE, TZ and the LC_ ones.
// LibreOffice writes a spreadsheet's numbers and dates, and gives a document
// without its own page size its paper, by them; nothing else of the
// environment reaches the sandbox.
std::vector<std::string> locale_settings(char* const* environment);

// The descriptor on which the sandbox tells that it started LibreOffice.
inline constexpr int sandbox_info_fd = 3;

// The sandbox's arguments (after the bwrap program itself) around the
// LibreOffice command line, with the environment's `settings`
// ("NAME=value") beside the sandbox's own HOME, PATH and TMPDIR.
std::vector<std::string> sandbox_arguments(const std::filesystem::path& work_folder,
                                           const std::string& soffice,
                                           const std::vector<std::string>& command,
                                           const std::vector<std::string>& settings);

struct OfficeRunLimits {
  std::chrono::milliseconds time_limit{120000};
  std::uint64_t output_bytes = 536870912;
};

// The limits of a conversion: the fixed ones, except that test builds take a
// shorter time limit (in seconds) from VARNOSTA_OFFICE_TIME_LIMIT_FOR_TESTING.
OfficeRunLimits office_run_limits();

// The whole conversion of one office file: the PDF bytes, or the message,
// already prefixed with the file name.
std::expected<std::vector<std::uint8_t>, std::string> convert_office_file(
    std::string_view file_name, std::span<const std::uint8_t> bytes, const OfficeRunLimits& limits);

}  // namespace varnosta::create
