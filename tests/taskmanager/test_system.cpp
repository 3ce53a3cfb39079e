// SPDX-License-Identifier: Apache-2.0
#include "test_system.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "shared/config.h"
#include "shared/seal_key.h"

namespace velmora::testing {
namespace fs = std::filesystem;

TestSystem::TestSystem() : root_(dir_.path().string()) {
  fs::create_directories(root_ + "/system");
  fs::create_directories(ProgramDirectory());
  fs::create_directories(TaskDirectory());
  const std::string keyFile = root_ + "/seal.key";
  {
    // The inner scope closes the stream, so the key is on disk before its permissions are
    // narrowed.
    std::ofstream key(keyFile, std::ios::binary);
    key << Key() << "\n";
  }
  fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
  setenv("VELMORA_SYSTEM_ROOT", (root_ + "/system").c_str(), 1);
  setenv(kSealKeyFileVariable, keyFile.c_str(), 1);
  platform_ = platform::CreatePlatform();
  SetTaskDirectory(TaskDirectory());
}

TestSystem::~TestSystem() {
  platform_.reset();
  unsetenv("VELMORA_SYSTEM_ROOT");
  unsetenv(kSealKeyFileVariable);
}

void TestSystem::SetTaskDirectory(const std::string& directory) {
  auto key = platform_->registry->Open(platform::RootKey::LocalMachine, kConfigKey,
                                       platform::RegAccess::AllAccess, true);
  if (!key || !(*key)->WriteString(kTaskListDirValue, directory))
    throw std::runtime_error("cannot write task_manager_file_dir");
}

void TestSystem::RemoveKeyFile() { fs::remove(root_ + "/seal.key"); }

std::string TestSystem::WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = root_ + "/" + name;
  // A name may contain subdirectories: "a/b.txt" first creates "a" below the root.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace velmora::testing
