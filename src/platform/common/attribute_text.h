// SPDX-License-Identifier: Apache-2.0
#pragma once
// The texts both backends build attribute values from (platform/file_attributes.h), so
// that a value means the same whichever backend wrote it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform::attribute_text {

// `name` with every byte outside '!'..'~' and each of '%', ':', ';' and '=' as "%XX".
std::string EscapedName(std::string_view name);

// A named member of a set-valued attribute (an xattr and its digest, a stream and its size).
using NamedValue = std::pair<std::string, std::string>;
// "NAME<separator>VALUE" for each entry, in byte order of the unescaped NAME, names
// escaped, joined by ";". Empty when there are no entries.
std::string JoinNamed(std::vector<NamedValue> entries, char separator);

// A time as seconds since 1970 (negative before it) and the nanoseconds after those
// seconds (0 to 999,999,999): "SECONDS.NNNNNNNNN".
std::string TimeText(std::int64_t seconds, std::uint32_t nanoseconds);

}  // namespace velmora::platform::attribute_text
