/*
 * Starts a program with its three standard streams on pipes and serves them all from one poll
 * loop, so that neither side blocks on a full pipe while the other waits. Input is written as the
 * child takes it, and both outputs are gathered until they reach end of file or the deadline
 * passes. The child is then reaped, and its raw wait status goes into the result, whose methods
 * decode it.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Runs the worker as a child process: feeds standard input, collects both
// outputs, and kills it after a deadline.
struct ProcessResult {
  int status = 0;  // as waitpid reports it
  std::vector<std::uint8_t> out;
  std::string err;

  bool exited() const { return WIFEXITED(status); }
  // A child ended by a signal gives -1, which no exit code can equal.
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  bool signalled() const { return WIFSIGNALED(status); }
  std::string out_text() const { return std::string(out.begin(), out.end()); }
};

inline std::string worker_path(bool test_variant = false) {
  return std::string(TOLVANESK_BIN_DIR) + (test_variant ? "/tolvanesk-motor-teste" : "/tolvanesk-motor");
}

inline ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args,
                                 const std::vector<std::uint8_t>& input,
                                 const std::vector<std::pair<std::string, std::string>>& env = {},
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The child must drop its copy of the input pipe's write end, or it would never see end of
    // file on its standard input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  ProcessResult r;
  std::size_t written = 0;
  bool in_open = true;
  // With nothing to send, closing at once gives the child an immediate end of file.
  if (input.empty()) {
    ::close(in_pipe[1]);
    in_open = false;
  }
  bool out_open = true, err_open = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_open || err_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // The wait below then reports SIGKILL, so exited() is false.
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_open) fds[n++] = {in_pipe[1], POLLOUT, 0};
    // Waking at least once a second keeps the deadline checked while the child is silent.
    if (::poll(fds, static_cast<nfds_t>(n), 1000) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t w = ::write(in_pipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write, such as to a child that stopped reading, ends the input but not the
        // collection of its output.
        if (w < 0 || written == input.size()) {
          ::close(in_pipe[1]);
          in_open = false;
        }
        continue;
      }
      char buf[65536];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        ::close(fds[i].fd);
        (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
      } else if (fds[i].fd == out_pipe[0]) {
        r.out.insert(r.out.end(), buf, buf + got);
      } else {
        r.err.append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  if (in_open) ::close(in_pipe[1]);
  ::waitpid(pid, &r.status, 0);
  return r;
}
