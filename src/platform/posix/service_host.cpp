// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/service_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/service_state.h"
#include "platform/posix/system_root.h"

namespace velmora::platform::posix {
namespace {

// The write end of the host's self-pipe, for the signal handler (-1 when no host runs).
std::atomic<int> gWakeFd{-1};
std::atomic<bool> gHostRunning{false};

constexpr char kStopByte = 's';
constexpr char kDoneByte = 'd';

// Runs in signal context, so it keeps to an atomic load and write(), which is async-signal-safe.
// errno is put back because the interrupted code may be about to read it.
extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &kStopByte, 1);
  }
  errno = saved;
}

// The self-pipe and the SIGTERM/SIGINT handlers that write to it; the previous handlers
// come back when this goes out of scope.
class StopSignalPipe {
 public:
  Status Install() {
    int fds[2];
    // Non-blocking, so that a full pipe cannot hang the handler and Wait's read returns when there
    // is no byte.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
      return std::unexpected(ErrnoError(errno, "cannot create", "the service's signal pipe"));
    read_ = UniqueFd(fds[0]);
    write_ = UniqueFd(fds[1]);
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    gWakeFd.store(write_.get());
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &oldTerm_);
    ::sigaction(SIGINT, &action, &oldInt_);
    installed_ = true;
    return {};
  }

  ~StopSignalPipe() {
    if (!installed_) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    // Comes after the old handlers are back and before the members close the pipe.
    gWakeFd.store(-1);
  }

  void Notify(char byte) { [[maybe_unused]] const ssize_t ignored = ::write(write_.get(), &byte, 1); }

  // Blocks until a byte arrives and returns it.
  char Wait() {
    while (true) {
      pollfd waiting{.fd = read_.get(), .events = POLLIN, .revents = 0};
      // An interrupted poll goes on to the read, which finds a byte or loops again. Any other
      // failure counts as done, which sends Run on to join the worker.
      if (::poll(&waiting, 1, -1) < 0 && errno != EINTR) return kDoneByte;
      char byte;
      if (::read(read_.get(), &byte, 1) == 1) return byte;
    }
  }

 private:
  UniqueFd read_;
  UniqueFd write_;
  struct sigaction oldTerm_ {};
  struct sigaction oldInt_ {};
  bool installed_ = false;
};

// Held for the life of the host: a second host of the same service fails to take it.
Result<int> LockService(const std::string& name) {
  if (auto ok = EnsureDirectory(ServicesDir()); !ok) return std::unexpected(ok.error());
  const std::filesystem::path path = ServiceLockFile(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(ErrnoError(errno, "cannot open", path));
  // LOCK_NB refuses at once instead of waiting for the other host. The lock lasts as long as the
  // returned descriptor stays open.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Fail(errc_posix::kServiceAlreadyRunning, "service " + name + " is already running");
  }
  return fd;
}

}  // namespace

Status PosixServiceHost::Run(const std::string& name, const std::function<void(StopSignal&)>& execute) {
  if (auto ok = CheckServiceName(name); !ok) return ok;
  if (gHostRunning.exchange(true))
    return Fail(errc_posix::kServiceAlreadyRunning, "this process already hosts a service");
  // Declared after the exchange, so a refused call does not clear the flag of the host that is
  // running.
  struct HostFlag {
    ~HostFlag() { gHostRunning.store(false); }
  } hostFlag;

  auto lockFd = LockService(name);
  if (!lockFd) return std::unexpected(lockFd.error());
  UniqueFd lock(*lockFd);

  StopSignalPipe signals;
  if (auto ok = signals.Install(); !ok) return ok;
  if (auto ok = WriteServiceState(name, ServiceState::StartPending); !ok) return ok;
  if (auto ok = WriteServiceState(name, ServiceState::Running); !ok) {
    // The StartPending record was already written, so it has to be taken back.
    RemoveServiceState(name);
    return ok;
  }

  StopSignal stop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      execute(stop);
    } catch (...) {
      // An exception leaving a thread's function would terminate the process, so it is carried
      // over to Run.
      failure = std::current_exception();
    }
    signals.Notify(kDoneByte);
  });
  bool stopping = false;
  while (signals.Wait() == kStopByte) {
    // Further stop signals change nothing; the loop goes on waiting for the done byte.
    if (stopping) continue;
    stopping = true;
    // A failed record of StopPending must not keep the service from stopping.
    [[maybe_unused]] auto recorded = WriteServiceState(name, ServiceState::StopPending);
    stop.Request();
  }
  worker.join();
  RemoveServiceState(name);

  // Read after the join, when the worker can no longer write to it.
  if (failure) return std::unexpected(ExecuteFailed(errc_posix::kGenFailure, name, failure));
  return {};
}

}  // namespace velmora::platform::posix
