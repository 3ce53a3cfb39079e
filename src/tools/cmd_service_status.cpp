// SPDX-License-Identifier: Apache-2.0
// velmora service-status: the status line of the service, as the task manager shows it.
#include <string>
#include <vector>

#include "shared/service_status.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {

// Queries the state of one service and prints the matching status line, returning 0, or explains
// on stderr why there is none and returns 1; any operand is a usage error.
int RunServiceStatus(Context& context, Args args) {
  CommandLine line("service-status",
                   "usage: velmora service-status\n"
                   "Prints the status line of the service VLService and exits with 0; prints nothing\n"
                   "and exits with 1 when the query gives no status line.\n");
  std::vector<std::string> operands;
  line.AddOperands(operands);
  if (auto exit = line.Parse(context, args)) return *exit;
  if (!operands.empty()) return line.UsageError(context, "takes no arguments");

  const auto query = context.platform.services->QueryState(kServiceName);
  // The whole result is passed on, error included, so a failed query can have a status line too.
  // Only when there is no text does the code below tell an unlisted state from an unlisted error.
  const auto text = ServiceStatusText(query);
  if (!text) {
    if (query)
      context.err << "velmora: " << kServiceName << " is in state " << static_cast<unsigned>(*query)
                  << ", which has no status line\n";
    else
      context.err << "velmora: querying " << kServiceName << " failed with error "
                  << static_cast<unsigned>(query.error().code) << ", which has no status line\n";
    return 1;
  }
  context.out << *text << '\n';
  return 0;
}

}  // namespace velmora::cli
