#include "shared/seal.h"

#include "platform/stdio_file.h"
#include "platform/system.h"
#include "shared/file_io.h"

namespace velmora {
namespace {

constexpr std::size_t kSealTextSize = 40;

struct SealFileContent {
  SealFileStatus status = SealFileStatus::Missing;
  std::string text;  // the bytes read, up to the first zero byte
};

// One read of up to 41 bytes tells a seal of exactly 40 bytes from a longer file (a
// trailing line end included) without reading a large file whole.
SealFileContent ReadSealFile(const std::string& sealFileName) {
  SealFileContent seal;
  FilePtr file = OpenFile(sealFileName, "rb");
  if (!file) return seal;
  char buffer[kSealTextSize + 1] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
  if (got != kSealTextSize) {
    seal.status = SealFileStatus::WrongLength;
    return seal;
  }
  seal.status = SealFileStatus::Read;
  seal.text.assign(buffer);  // compared as a zero-terminated string
  return seal;
}

// A sealed file that could not be read has an empty computed seal; a seal file of 40
// zero bytes would equal it as a zero-terminated string, so an unread file never matches.
SealResult CompareSeal(const SealFileContent& seal, bool fileRead, const std::string& computed) {
  if (seal.status != SealFileStatus::Read) return SealResult::Unreadable;
  if (!fileRead) return SealResult::Mismatch;
  return seal.text == computed ? SealResult::Match : SealResult::Mismatch;
}

}  // namespace

std::string SealFileName(const std::string& fileName) { return fileName + ".hmac"; }

SealedFile ReadSealedFile(CHashManager& hasher, const std::string& fileName,
                          std::string_view key) {
  SealedFile sealed;
  if (auto content = ReadWholeFile(fileName)) {
    sealed.fileRead = true;
    sealed.content = std::move(*content);
    hasher.HmacBytes(sealed.content, key, sealed.computedSeal);
  }
  const SealFileContent seal = ReadSealFile(SealFileName(fileName));
  sealed.sealFile = seal.status;
  sealed.result = CompareSeal(seal, sealed.fileRead, sealed.computedSeal);
  return sealed;
}

SealResult VerifySeal(CHashManager& hasher, const std::string& fileName, std::string_view key) {
  std::string computed;
  const bool fileRead = hasher.HmacFile(fileName, key, computed) == 0;
  return CompareSeal(ReadSealFile(SealFileName(fileName)), fileRead, computed);
}

WriteSealResult WriteSeal(CHashManager& hasher, const std::string& fileName,
                          std::string_view key) {
  const auto content = ReadWholeFile(fileName);
  if (!content) return WriteSealResult::NotComputed;
  std::string seal;
  hasher.HmacBytes(*content, key, seal);
  if (!platform::WriteFileAtomically(SealFileName(fileName), seal)) return WriteSealResult::NotWritten;
  return WriteSealResult::Sealed;
}

WriteSealedFileResult WriteSealedFile(CHashManager& hasher, const std::string& fileName,
                                      std::string_view bytes, std::string_view key) {
  if (auto written = platform::WriteFileAtomically(fileName, bytes); !written)
    return {WriteSealedFileOutcome::FileNotWritten, written.error().message};
  std::string seal;
  hasher.HmacBytes(bytes, key, seal);
  if (auto sealed = platform::WriteFileAtomically(SealFileName(fileName), seal); !sealed)
    return {WriteSealedFileOutcome::SealNotWritten, sealed.error().message};
  return {WriteSealedFileOutcome::Written, {}};
}

}  // namespace velmora
