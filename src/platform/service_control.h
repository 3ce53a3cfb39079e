// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Service Control Manager as seen from outside a service (install, uninstall,
// state query) and from inside one (the host that runs the service routine).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

// Numbered as the Win32 SERVICE_* states.
enum class ServiceState : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

// Numbered as the Win32 SERVICE_*_START values.
enum class StartType : std::uint32_t { Automatic = 2, Demand = 3, Disabled = 4 };

struct ServiceConfig {
  std::string name;
  std::string displayName;
  StartType startType = StartType::Automatic;
  std::string imagePath;  // full path of the service program
};

// Which call of a state query failed: OpenSCManager, OpenService or QueryServiceStatus.
enum class ServiceQueryStage { OpenManager, OpenService, QueryStatus };

struct ServiceQueryError {
  ServiceQueryStage stage;
  std::uint32_t code;  // Win32 error code of the failed call
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // Registers an own-process service that accepts stop. kServiceExists when present.
  virtual Status Install(const ServiceConfig& config) = 0;
  // kServiceDoesNotExist when absent.
  virtual Status Uninstall(std::string_view name) = 0;
  // Opens the manager with SC_MANAGER_CONNECT and the service with SERVICE_QUERY_STATUS,
  // queries, and closes every handle it opened.
  virtual std::expected<ServiceState, ServiceQueryError> QueryState(std::string_view name) = 0;
};

// A stop request handed from the control handler to the running service routine.
class StopSignal {
 public:
  void Request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    changed_.notify_all();
  }
  bool Requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  // True when a stop was requested before the timeout ran out.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return requested_; });
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return requested_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
};

// Runs `execute` as the service `name`; `execute` returns once stop was requested and
// its work is wound down. Stop is accepted, pause never. An exception escaping `execute`
// ends the service and comes back from Run() as an error naming it, never as a throw.
//  - Windows: connects to the SCM dispatcher (fails with 1063 when the program was not
//    started by the SCM), reports START_PENDING, RUNNING, STOP_PENDING with rising
//    checkpoints and the 5000 ms wait hint while `execute` winds down, then STOPPED.
//  - POSIX: records the process as running in the emulated SCM and turns SIGTERM and
//    SIGINT into a stop request; the record is removed when `execute` returns.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual Status Run(const std::string& name,
                     const std::function<void(StopSignal&)>& execute) = 0;

 protected:
  // The error Run() returns for an exception that escaped `execute`.
  static Error ExecuteFailed(std::uint32_t code, const std::string& name,
                             const std::exception_ptr& thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      return Error{code, "service " + name + " failed: " + e.what()};
    } catch (...) {
      return Error{code, "service " + name + " failed with an unknown exception"};
    }
  }
};

}  // namespace velmora::platform
