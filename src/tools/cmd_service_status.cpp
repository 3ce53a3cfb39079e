// velmora service-status: the status line of the service, as the task manager shows it.
#include <cstdio>

#include "platform/platform.h"
#include "shared/service_status.h"
#include "tools/commands.h"

namespace velmora::cli {

int RunServiceStatus(Args args) {
  constexpr const char* kUsage =
      "usage: velmora service-status\n"
      "Prints the status line of the service VLService and exits with 0; prints nothing\n"
      "and exits with 1 when the query gives no status line.\n";
  if (args.size() == 1 && args.front() == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  auto platform = platform::CreatePlatform();
  const auto query = platform->services->QueryState(kServiceName);
  const auto text = ServiceStatusText(query);
  if (!text) {
    if (query)
      std::fprintf(stderr, "velmora: %s is in state %u, which has no status line\n", kServiceName,
                   static_cast<unsigned>(*query));
    else
      std::fprintf(stderr, "velmora: querying %s failed with error %u, which has no status line\n",
                   kServiceName, static_cast<unsigned>(query.error().code));
    return 1;
  }
  std::printf("%s\n", text->c_str());
  return 0;
}

}  // namespace velmora::cli
