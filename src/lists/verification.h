// SPDX-License-Identifier: Apache-2.0
#pragma once
// CheckObjectList: verifies one sealed object list, every file and registry key in it,
// and reports each mismatch or unreadable object to the log and, as a warning, to the
// event log.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/platform.h"
#include "lists/attributes.h"
#include "lists/event_reporter.h"
#include "lists/log.h"
#include "lists/new_objects.h"
#include "lists/object_list.h"
#include "lists/problem_reports.h"
#include "lists/snapshot_dir.h"

namespace velmora {

// "~registry.tmp" in the working directory.
inline constexpr const char* kSnapshotFileName = "~registry.tmp";

// What the check of one object found, for a caller that counts or reports objects; the
// log lines and event reports are the same with or without an observer.
// Added: a file that appeared in a directory the list records (item: its name and path).
// AttributesChanged: recorded attributes that differ now, heard of after the object's
// content (its Matched, Changed or Unreadable).
enum class ObjectStatus { Matched, Changed, Unreadable, Added, AttributesChanged };
struct ObjectOutcome {
  const vtvitem& item;
  ObjectStatus status;
  std::string_view actual;                        // the computed text; empty when Unreadable
  const platform::Error* openFailure = nullptr;   // Unreadable: why the object could not be read
  bool directory = false;  // of a directory record (item: its path): unreadable, the directory
  const std::vector<AttributeChange>* attributes = nullptr;  // AttributesChanged: what changed
};

// Hears of a run's progress. ListRead comes once the list is read, with the entries to
// check and those the service ignores (check 0 or an empty hash); ObjectChecked after
// each object, in list order (not for an object whose hashing a stop request cut short).
// ListNotRead instead, with the reason, when the list file itself could not be read.
class VerificationObserver {
 public:
  virtual ~VerificationObserver() = default;
  virtual void ListRead(const ObjectItems& objects, const std::vector<vtvitem>& ignored) = 0;
  virtual void ListNotRead(const platform::Error&) {}
  virtual void ObjectChecked(const ObjectOutcome& outcome) = 0;
};

// Everything one verification run uses; owned by the service module.
struct VerificationContext {
  Log& log;
  EventReporter& events;
  platform::Registry& registry;
  platform::Privileges& privileges;
  CHashManager& hasher;            // long-lived; its AbortFlag stops a run
  std::string_view sealKey;
  ObjectItems& objectItems;  // empty before and after every run
  // Raised by the owner, before it raises the hasher's AbortFlag, when the run must end.
  // A run clears AbortFlag before its first object and then reads this, so a stop that
  // came while the list was still being read is not lost with the cleared flag.
  const std::atomic<bool>* stopRequested = nullptr;
  VerificationObserver* observer = nullptr;  // optional
  // Threads that hash files side by side; the log, the events and the observer hear of
  // the objects in list order all the same.
  unsigned workers = 1;
  // The run, on the calling thread and on every worker, at background priority
  // (platform::BackgroundWork): for the service, which shares the machine it guards.
  bool background = false;
  // Optional: hears of the list's seal problems under the list's path (the log line as
  // message), and that the list verifies again once its entries are read.
  ProblemReports* listProblems = nullptr;
  // Where registry keys are saved to be hashed: nullptr, kSnapshotFileName in the working
  // directory (the service's scheduled runs); else this private directory.
  PrivateSnapshotDir* snapshots = nullptr;
};

// What CheckObjectList found of a list it could read; the numbers are the result codes
// the service's task completion lines are chosen by.
enum class ListCheckResult : std::int16_t {
  Checked = 0,             // the list was worked through
  SealFileUnreadable = 1,  // its seal file is missing or not 40 characters
  SealMismatch = 2,        // its seal does not match
};

// Verifies one list. A list that cannot be loaded or read gives an error (objectItems
// left empty, nothing logged). When the hasher's AbortFlag is raised mid-run, the object
// being hashed is not reported and no further object is checked; the result is then
// Checked. A stop requested while the list is being read ends the run the same way,
// before any object, with AbortFlag raised and nothing logged.
platform::Result<ListCheckResult> CheckObjectList(VerificationContext& context, const std::string& listPath);

// The objects of a list read by LoadObjectList in the order they are checked and
// reported: its entries with its directory records among them (ListSequence), with what
// the directory records are compared against. Holds views into `items`, which must
// outlive it.
class ListObjects {
 public:
  ListObjects(const ObjectItems& items, const std::string& listPath);
  ListObjects(const ListObjects&) = delete;
  ListObjects& operator=(const ListObjects&) = delete;

  const ObjectItems& items() const { return items_; }
  const ListSequence& sequence() const { return sequence_; }
  // The list's names, when it has directory records; else nullptr.
  const ListedNames* names() const { return names_ ? &*names_ : nullptr; }
  const std::vector<std::filesystem::path>& ownFiles() const { return ownFiles_; }

 private:
  const ObjectItems& items_;
  ListSequence sequence_;
  std::optional<ListedNames> names_;
  std::vector<std::filesystem::path> ownFiles_;
};

// Reads and verifies one list into context.objectItems as CheckObjectList does, with the
// same lines, reports and observer calls, and checks none of its objects. Checked: the
// entries are in objectItems and the hasher's AbortFlag says whether a stop came (then
// nothing was logged); otherwise objectItems is left empty.
platform::Result<ListCheckResult> LoadObjectList(VerificationContext& context, const std::string& listPath);

// Checks the objects at `positions` (ascending places in objects.sequence()) as
// CheckObjectList checks every one, in that order, with the same lines and reports;
// context.objectItems must be the items `objects` views. The hasher's AbortFlag stops it.
void CheckListedObjects(VerificationContext& context, const ListObjects& objects,
                        std::span<const std::size_t> positions);

void EnableBackupPrivilege(platform::Privileges& privileges);

// The registry key an object names: `path` the hive's name (any other text selects
// HKEY_CURRENT_USER), `name` the sub-key path with one leading backslash ignored.
platform::KeyPath ListedKey(std::string_view path, std::string_view name);

// Why a registry key's checksum could not be computed: `saved` false when the key could
// not be opened or saved, true when its snapshot could not be hashed.
struct KeyChecksumError {
  bool saved = false;
  platform::Error error;
};

// A registry key object's checksum: the key named by item.path (hive name; any other
// text selects HKEY_CURRENT_USER) and item.name (one leading backslash ignored) is saved
// to `snapshotFile`, which the save creates after any old file or link of that name is
// removed; the snapshot's first 512 bytes are zeroed and it is hashed into `text`, with
// the slot already selected, through the file the save created, never reopened by name.
// A save that failed is never hashed. The snapshot file is left in place.
std::expected<void, KeyChecksumError> RegistryKeyChecksum(platform::Registry& registry,
                                                          CHashManager& hasher,
                                                          const vtvitem& item,
                                                          const std::string& snapshotFile,
                                                          std::string& text);

// Saves the key to the context's snapshot file, zeroes its first 512 bytes and hashes it into
// `text` with the slot already selected; logs its own failure messages, and a line naming
// the file when a symbolic link stands in its place. A save that failed in this run is
// never hashed. Returns true when a checksum was produced; otherwise `failure` (optional)
// receives why not.
bool SnapshotRegistryKey(VerificationContext& context, const vtvitem& item, std::string& text,
                         platform::Error* failure = nullptr);

}  // namespace velmora
