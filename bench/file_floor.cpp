// SPDX-License-Identifier: Apache-2.0
// The least time a check of many files can take on this machine, for bench/peers.sh:
// every file named in NAMES (one full name per line) opened, examined, read whole and
// hashed with ALG on THREADS threads, and nothing else: no list read, no seal, no
// report, no comparison. What any checker pays per file beyond that is its own cost.
// Each thread keeps a table of open files of its own (Linux shares one per process, and
// every open and close takes its lock), as the fastest checkers do.
//
// usage: file_floor NAMES ALG THREADS   (ALG: an OpenSSL digest name, sha256 say)
#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Files are claimed a few at a time, as a checker's workers claim them.
constexpr std::size_t kClaim = 16;

// Hashes the files it claims; returns how many could not be read.
std::size_t HashFiles(const std::vector<std::string>& names, std::atomic<std::size_t>& next, const EVP_MD* md) {
  (void)::unshare(CLONE_FILES);
  std::vector<unsigned char> buffer(std::size_t{1} << 16);
  unsigned char digest[EVP_MAX_MD_SIZE];
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::size_t failed = 0;
  for (std::size_t first = next.fetch_add(kClaim); first < names.size(); first = next.fetch_add(kClaim)) {
    for (std::size_t i = first; i < names.size() && i < first + kClaim; ++i) {
      const int fd = ::open(names[i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat info {};
      if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ++failed;
        if (fd >= 0) ::close(fd);
        continue;
      }
      EVP_DigestInit_ex(context, md, nullptr);
      ssize_t got = 0;
      while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) EVP_DigestUpdate(context, buffer.data(), got);
      unsigned int length = 0;
      EVP_DigestFinal_ex(context, digest, &length);
      if (got < 0) ++failed;
      ::close(fd);
    }
  }
  EVP_MD_CTX_free(context);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: file_floor NAMES ALG THREADS\n");
    return 64;
  }
  // Fetched once: a digest looked up by name at every init takes a lock that all threads share.
  EVP_MD* md = EVP_MD_fetch(nullptr, argv[2], nullptr);
  const int threads = std::atoi(argv[3]);
  if (md == nullptr || threads < 1) {
    std::fprintf(stderr, "file_floor: no digest '%s' or no threads\n", argv[2]);
    return 64;
  }
  std::vector<std::string> names;
  std::ifstream list(argv[1]);
  for (std::string name; std::getline(list, name);) names.push_back(name);
  std::atomic<std::size_t> next{0}, failed{0};
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&] { failed += HashFiles(names, next, md); });
  }
  EVP_MD_free(md);
  if (failed > 0) std::fprintf(stderr, "file_floor: %zu files could not be read\n", failed.load());
  return failed > 0 ? 1 : 0;
}
