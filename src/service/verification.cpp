#include "service/verification.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "shared/seal.h"

namespace velmora {

namespace {

constexpr std::string_view kBackupPrivilege = "SeBackupPrivilege";
// Blanks the header that changes with every save, in place, so that the checksum depends
// on the key's content only; leaves the stream at the start for hashing.
bool BlankSnapshotHeader(std::FILE* snapshot) {
  const std::string zeros(platform::kSavedKeyHeaderSize, '\0');
  std::rewind(snapshot);
  const bool blanked =
      std::fwrite(zeros.data(), 1, zeros.size(), snapshot) == zeros.size() && std::fflush(snapshot) == 0;
  std::rewind(snapshot);
  return blanked;
}

// Saves the key to a snapshot file that the save itself creates and hands back open: a
// file left over from an earlier run, or planted, makes the save fail instead of standing
// for the key, and whatever is put in the file's place afterwards is never blanked or
// hashed, since the snapshot is never reopened by name.
platform::Result<FilePtr> SaveSnapshot(platform::Registry& registry, const vtvitem& item,
                                       const std::string& snapshotFile) {
  std::error_code ignored;
  std::filesystem::remove(snapshotFile, ignored);
  const platform::RootKey root =
      platform::RootKeyFromName(item.path).value_or(platform::RootKey::CurrentUser);
  std::string_view subKey = item.name;
  if (subKey.starts_with('\\')) subKey.remove_prefix(1);
  const auto key = registry.Open(root, subKey, platform::RegAccess::Read, false);
  if (!key) return std::unexpected(key.error());
  return (*key)->SaveToNewFile(snapshotFile);
}

// A link in the snapshot's place is never followed (the removal drops the link itself,
// the save refuses one), but someone put it there: that is worth a line of its own.
void ReportLinkInPlace(Log& log, const std::string& snapshotFile) {
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(snapshotFile, error)))
    log.Write("Snapshot file is a symbolic link, not followed: " + snapshotFile);
}

// Hashes one object into `text`; writes the object's own failure messages. Gives why the
// object could not be read, or nothing when `text` holds its checksum; the reason is
// looked for only when someone hears of it.
std::optional<platform::Error> HashObject(VerificationContext& context, const vtvitem& item, std::string& text) {
  platform::Error failure;
  if (item.obj) {
    if (SnapshotRegistryKey(context, item, text, &failure)) return std::nullopt;
    return failure;
  }
  const std::string fileName = ObjectDisplayName(item);
  if (context.hasher.HashFile(fileName, text) == 0) return std::nullopt;
  context.log.Write("Unable to read " + fileName);
  if (context.observer == nullptr) return failure;
  // The file may have become readable since; the reason is then the general one.
  const platform::Status probe = platform::ProbeReadable(fileName);
  return probe ? platform::Error{platform::errc::kAccessDenied, "cannot open " + fileName} : probe.error();
}

void CheckObject(VerificationContext& context, const vtvitem& item) {
  std::string text;
  context.hasher.SetAllAlgorithms(false);
  // A slot outside 0..15 is refused and leaves no algorithm enabled: the text is then
  // the one for no algorithm, which matches only a stored text equal to it.
  (void)context.hasher.SetAlgorithm(item.alg, true);
  const std::optional<platform::Error> unreadable = HashObject(context, item, text);
  // A stop request cut the hashing short: the partial text says nothing about the object.
  if (context.hasher.AbortFlag) return;
  const bool matched = !unreadable && text == item.hash;
  if (!matched) {
    const std::string message = "Object checksum is not correct: " + ObjectDisplayName(item);
    context.log.Write(message);
    context.events.ReportWarning(message);
  }
  if (context.observer == nullptr) return;
  const ObjectStatus status =
      unreadable ? ObjectStatus::Unreadable : matched ? ObjectStatus::Matched : ObjectStatus::Changed;
  context.observer->ObjectChecked({item, status, unreadable ? std::string_view() : std::string_view(text),
                                   unreadable ? &*unreadable : nullptr});
}

// Seal problems are logged and reported here; their result codes are those of
// CheckObjectList.
std::optional<std::int16_t> SealFailure(VerificationContext& context, const SealedFile& sealed,
                                        const std::string& listPath) {
  std::string problem;
  std::int16_t code = 2;
  switch (sealed.result) {
    case SealResult::Match:
      return std::nullopt;
    case SealResult::Unreadable:
      problem = "Unable to read HMAC file: " + SealFileName(listPath);
      code = 1;
      break;
    case SealResult::Mismatch:
      problem = "Incorrect file format: " + listPath + " or file is corrupted";
      break;
  }
  context.log.Write(problem);
  if (context.listProblems != nullptr) context.listProblems->Problem(listPath, problem);
  return code;
}

}  // namespace

void EnableBackupPrivilege(platform::Privileges& privileges) {
  // Without the privilege every key save fails and says so in the log.
  (void)privileges.Enable(kBackupPrivilege);
}

std::expected<void, KeyChecksumError> RegistryKeyChecksum(platform::Registry& registry,
                                                          CHashManager& hasher,
                                                          const vtvitem& item,
                                                          const std::string& snapshotFile,
                                                          std::string& text) {
  auto snapshot = SaveSnapshot(registry, item, snapshotFile);
  if (!snapshot) return std::unexpected(KeyChecksumError{false, std::move(snapshot.error())});
  if (!BlankSnapshotHeader(snapshot->get()))
    return std::unexpected(KeyChecksumError{
        true, {platform::errc::kAccessDenied, "cannot blank the header of the snapshot '" + snapshotFile + "'"}});
  hasher.HashStream(snapshot->get(), text);
  return {};
}

bool SnapshotRegistryKey(VerificationContext& context, const vtvitem& item, std::string& text,
                         platform::Error* failure) {
  ReportLinkInPlace(context.log, kSnapshotFileName);
  const auto checksum =
      RegistryKeyChecksum(context.registry, context.hasher, item, kSnapshotFileName, text);
  if (checksum) return true;
  if (failure != nullptr) *failure = checksum.error().error;
  if (!checksum.error().saved) {
    ReportLinkInPlace(context.log, kSnapshotFileName);
    context.log.Write("Unable to export regkey: " + ObjectDisplayName(item));
  }
  context.log.Write("Unable to check regkey checksum: " + ObjectDisplayName(item));
  return false;
}

platform::Result<std::int16_t> CheckObjectList(VerificationContext& context,
                                               const std::string& listPath) {
  context.objectItems.clear();
  // The bytes whose seal matched are the bytes parsed; a file swapped after the check
  // is never read.
  const SealedFile sealed = ReadSealedFile(context.hasher, listPath, context.sealKey);
  if (const auto code = SealFailure(context, sealed, listPath)) return *code;

  std::vector<vtvitem> ignored;
  if (auto read = ReadObjectItems(sealed.content, context.objectItems, context.observer ? &ignored : nullptr);
      !read) {
    context.objectItems.clear();
    read.error().message = listPath + ": " + read.error().message;
    return std::unexpected(read.error());
  }
  if (context.observer != nullptr) context.observer->ListRead(context.objectItems, ignored);
  if (context.listProblems != nullptr)
    context.listProblems->Sound(listPath, "Object list " + listPath + " verifies again.");

  EnableBackupPrivilege(context.privileges);
  context.hasher.AbortFlag = false;
  if (context.stopRequested != nullptr && *context.stopRequested) context.hasher.AbortFlag = true;
  for (const vtvitem& item : context.objectItems) {
    if (context.hasher.AbortFlag) break;
    CheckObject(context, item);
  }
  context.objectItems.clear();
  return std::int16_t{0};
}

}  // namespace velmora
