// velmora check-list: one verification run of an object list, as the service does it,
// with the lines it logs printed to out.
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "checksum/hash_manager.h"
#include "service/event_reporter.h"
#include "service/log.h"
#include "service/verification.h"
#include "shared/file_io.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

constexpr const char* kUsage =
    "usage: velmora check-list [--key-file F] LIST\n"
    "Verifies the sealed object list LIST and every file and registry key it names, as\n"
    "the service VLService does, and prints the lines the service would log. Mismatches\n"
    "are also reported to the Application event log under the source VLService; the\n"
    "registry snapshot ~registry.tmp is written to the current directory.\n"
    "Exit status: 0 the list was worked through; 1 its seal file is unreadable; 2 its\n"
    "seal does not match; 3 the list cannot be read as an object list; 64 usage error\n"
    "or unusable key.\n";

constexpr int kExitListUnreadable = 3;

// The service's source name; the reports are those the service would make.
constexpr const char* kEventSource = "VLService";

// A log file of this run only, so that what is printed is exactly the log's bytes.
class RunLogFile {
 public:
  RunLogFile() {
    std::random_device random;
    const auto dir = std::filesystem::temp_directory_path();
    do {
      path_ = dir / ("velmora-check-list-" + std::to_string(random()) + ".log");
    } while (std::filesystem::exists(path_));
  }
  ~RunLogFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  RunLogFile(const RunLogFile&) = delete;
  RunLogFile& operator=(const RunLogFile&) = delete;

  std::string name() const { return path_.string(); }

  // The bytes go out unchanged (the program keeps its stdout untranslated everywhere).
  void CopyTo(std::ostream& out) const {
    const auto bytes = ReadWholeFile(name());
    if (bytes) out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    out.flush();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

int RunCheckList(Context& context, Args args) {
  const auto parsed = ParseKeyedOperands(context, args, "check-list", kUsage, 1, 1);
  if (!parsed) return parsed.error();
  const std::string& list = parsed->operands.front();

  platform::Platform& platform = context.platform;
  const RunLogFile logFile;
  CHashManager hasher;
  std::vector<vtvitem> objectItems;
  platform::Result<std::int16_t> result;
  {
    Log log(logFile.name(), *platform.clock);
    EventReporter events(*platform.eventLog, kEventSource);
    VerificationContext verification{log,    events, *platform.registry, *platform.privileges,
                                     hasher, parsed->key, objectItems};
    result = CheckObjectList(verification, list);
  }
  logFile.CopyTo(context.out);
  if (!result) {
    context.err << "velmora check-list: " << result.error().message << '\n';
    return kExitListUnreadable;
  }
  return *result;
}

}  // namespace velmora::cli
