// The child processes of ours (the speech and the archive-reading
// children): where their programs are, and whole values over their stream
// sockets (every byte or a failure, retried after signals, and no SIGPIPE
// when the peer is gone).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace win {

// The child program `name` beside the running program (an installed or a
// built tree), else `built` (where the build put it), else the bare name.
inline std::string ChildProgramPath(const char* name, const char* built) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.resize(dir.rfind('/') + 1);
    const std::string beside = dir + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return built != nullptr ? built : name;
}

inline bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool RecvAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

template <typename T>
bool SendValue(int fd, T value) {
  return SendAll(fd, &value, sizeof value);
}
template <typename T>
bool RecvValue(int fd, T* value) {
  return RecvAll(fd, value, sizeof *value);
}

// Starts the child program args[0] with those arguments (an argument list:
// nothing passes through a shell). Its standard input is its end of a
// stream socket pair, ours comes back in `socket`; `quiet` sends its
// standard output to /dev/null. False with the reason in `error` (when
// given) if the pair or the program cannot be had.
inline bool StartSocketChild(const std::vector<std::string>& args, bool quiet, pid_t& pid, int& socket,
                             std::string* error = nullptr) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    if (error != nullptr) *error = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t started = -1;
  const int rc = ::posix_spawn(&started, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    if (error != nullptr) *error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return false;
  }
  pid = started;
  socket = fds[0];
  return true;
}

// Closes our end of the socket and reaps the child. A child that serves
// its socket ends when the socket closes; `kill` ends one that may be
// stalled at once.
inline void EndSocketChild(pid_t& pid, int& socket, bool kill) {
  if (socket >= 0) {
    ::close(socket);
    socket = -1;
  }
  if (pid > 0) {
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
}

}  // namespace win
