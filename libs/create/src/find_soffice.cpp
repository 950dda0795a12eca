/*
 * Locates the office program by building an ordered list of candidate paths and taking the first
 * that names an executable regular file. find_soffice reads the environment, soffice_candidates
 * assembles strings from its arguments, and first_soffice_among does the file system checks, so
 * the order of the list alone decides which program wins.
 */
#include "create/find_soffice.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

namespace varnosta::create {

namespace {

constexpr std::array<std::string_view, 6> install_paths = {
    "/usr/bin/soffice",
    "/usr/bin/libreoffice",
    "/usr/local/bin/soffice",
    "/usr/local/bin/libreoffice",
    "/usr/lib/libreoffice/program/soffice",
    "/opt/libreoffice/program/soffice",
};

// The view points into the environment's own storage, so it must be used before anything changes
// the environment. Unset gives nullopt, while set but empty gives an empty view.
std::optional<std::string_view> environment_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (!p.ends_with('/')) p.push_back('/');
  p.append(name);
  return p;
}

// stat follows symbolic links, so a link to a program passes; directories fail S_ISREG even when
// they carry execute bits.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::span<const std::string_view> soffice_install_paths() { return install_paths; }

std::vector<std::string> soffice_candidates(std::optional<std::string_view> varnosta_soffice,
                                            std::optional<std::string_view> path,
                                            std::span<const std::string_view> install) {
  std::vector<std::string> out;
  // An explicit setting outranks PATH, and PATH outranks the install list; an empty setting counts
  // as unset.
  if (varnosta_soffice && !varnosta_soffice->empty()) out.emplace_back(*varnosta_soffice);
  if (path) {
    std::string_view rest = *path;
    for (;;) {
      const std::size_t colon = rest.find(':');
      // Without a colon left, substr takes the whole rest, so the last element is handled before
      // the loop ends.
      const std::string_view dir = rest.substr(0, colon);
      // An empty or relative element would resolve against the current
      // directory: a program planted there must never run.
      if (dir.starts_with('/')) {
        out.push_back(join_path(dir, "soffice"));
        out.push_back(join_path(dir, "libreoffice"));
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (std::string_view p : install) out.emplace_back(p);
  return out;
}

std::optional<std::string> first_soffice_among(std::span<const std::string> candidates) {
  for (const std::string& c : candidates) {
    if (is_executable_file(c)) return c;
  }
  return std::nullopt;
}

std::optional<std::string> find_soffice() {
  const std::vector<std::string> candidates = soffice_candidates(
      environment_value("VARNOSTA_SOFFICE"), environment_value("PATH"), install_paths);
  return first_soffice_among(candidates);
}

}  // namespace varnosta::create
