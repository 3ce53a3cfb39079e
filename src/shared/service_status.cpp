// SPDX-License-Identifier: Apache-2.0
#include "shared/service_status.h"

namespace velmora {
namespace {

// Reached only for a failure at the OpenService stage; a code outside these four cases gives
// nullopt, not a general error text.
std::optional<std::string> OpenServiceErrorText(std::uint32_t code) {
  switch (code) {
    case platform::errc::kAccessDenied: return "Service status: service request error (access denied)";
    case platform::errc::kInvalidHandle: return "Service status: service request error (invalid handle)";
    case platform::errc::kInvalidName: return "Service status: service name is incorrect";
    case platform::errc::kServiceDoesNotExist: return "Service status: not defined";
    default: return std::nullopt;
  }
}

std::optional<std::string> StateText(platform::ServiceState state) {
  switch (state) {
    case platform::ServiceState::Stopped: return "Service status: not started";
    case platform::ServiceState::StartPending: return "Service status: starting";
    case platform::ServiceState::StopPending: return "Service status: stopping";
    case platform::ServiceState::Running: return "Service status: is working";
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ServiceStatusText(
    const std::expected<platform::ServiceState, platform::ServiceQueryError>& query) {
  // A query that succeeded can still end in nullopt, since StateText has words for four states
  // only.
  if (query) return StateText(*query);
  switch (query.error().stage) {
    // The error code is dropped at this stage: kAccessDenied here gives the bare text, while from
    // OpenService it adds "(access denied)".
    case platform::ServiceQueryStage::OpenManager: return "Service status: service request error";
    case platform::ServiceQueryStage::OpenService: return OpenServiceErrorText(query.error().code);
    case platform::ServiceQueryStage::QueryStatus: return std::nullopt;
  }
  // Reached only if the stage holds none of the values above; without it control would run off the
  // end of a function that must return a value.
  return std::nullopt;
}

}  // namespace velmora
