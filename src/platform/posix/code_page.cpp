// SPDX-License-Identifier: Apache-2.0
// Text conversions: the ANSI code page of this backend is UTF-8; other code pages go
// through iconv(3).
#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/utf.h"

namespace velmora::platform {

namespace {

// Owns one iconv descriptor for the length of a conversion, so the error returns and the normal
// one all close it.
class Converter {
 public:
  explicit Converter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (valid()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure as (iconv_t)-1, not as null, so the destructor and the caller both
  // test against that value.
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

Result<std::string> CodePageToUtf8(std::string_view bytes, std::string_view encoding) {
  const std::string name(encoding);
  const Converter converter(name);
  if (!converter.valid()) return Fail(errc::kInvalidParameter, UnknownEncodingMessage(encoding));
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char chunk[4096];
  // Each pass fills at most one chunk and moves in and inLeft past what was converted: 5000 ASCII
  // bytes in a single-byte encoding come out as 4096 and then 904. Empty input skips the loop and
  // gives an empty string.
  while (inLeft > 0) {
    char* next = chunk;
    std::size_t room = sizeof chunk;
    const std::size_t done = ::iconv(converter.get(), &in, &inLeft, &next, &room);
    // Kept before the append, whose allocation could change errno.
    const int error = errno;
    out.append(chunk, static_cast<std::size_t>(next - chunk));
    // E2BIG only says the chunk is full; anything else is text the encoding does not hold.
    if (done == static_cast<std::size_t>(-1) && error != E2BIG)
      return Fail(errc::kInvalidParameter,
                  InvalidTextMessage(encoding, static_cast<std::size_t>(in - bytes.data())));
  }
  return out;
}

namespace {

// The ANSI code page of this backend is UTF-8, so conversion only replaces byte
// sequences that are not UTF-8 with '?'.
std::string ReplaceMalformedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Runs of ASCII, which is most text, are copied whole.
    const auto ascii = std::ranges::find_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const auto asciiLength = static_cast<std::size_t>(ascii - text.begin());
    out.append(text.substr(0, asciiLength));
    text.remove_prefix(asciiLength);
    if (text.empty()) break;
    const std::size_t length = posix::Utf8SequenceLength(text);
    if (length == 0) {
      out += '?';
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) { return ReplaceMalformedUtf8(ansi); }
std::string Utf8ToAnsi(std::string_view utf8) { return ReplaceMalformedUtf8(utf8); }

}  // namespace velmora::platform
