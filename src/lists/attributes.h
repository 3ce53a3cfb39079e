// SPDX-License-Identifier: Apache-2.0
#pragma once
// The attributes a list records beside each file's checksum: which ones, as make-list's
// --attributes names them; their digest; and what changed between the recorded values
// and the present ones, as reports show it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_attributes.h"

namespace velmora {

// The attributes of `text`: "all" (every one this system can read), "none", or names of
// FileAttributeName joined by commas. nullopt for a name this system does not know.
std::optional<platform::FileAttributeSet> ParseAttributeSet(std::string_view text);
// The attributes a list's record of them names (as AttributeSetText writes them); names
// this system does not know are passed over, as a list may come from another system.
platform::FileAttributeSet RecordedAttributeSet(std::string_view names);
// The names of the set, joined by commas in FileAttribute order; "none" for none.
std::string AttributeSetText(platform::FileAttributeSet set);
// The attributes that have values in `values`.
platform::FileAttributeSet AttributesIn(const platform::FileAttributeValues& values);

// The attributes compared for an entry (or directory) of a list: those the list names in
// its record of them, else those the entry holds (with the link target wherever the type
// is recorded, so that a file turned into a link shows where it leads); only those this
// system can read.
platform::FileAttributeSet ComparedAttributes(const std::optional<platform::FileAttributeSet>& listRecords,
                                              const platform::FileAttributeValues& recorded);

// The attributes of `set` that a directory's record keeps: all but its modification time
// and link count, which change whenever a file or directory comes or goes in it (the
// files that appear are reported themselves).
platform::FileAttributeSet DirectoryAttributes(platform::FileAttributeSet set);

// SHA-256 in upper-case hex, the digest of the attribute texts that stand for large values.
const platform::AttributeDigest& AttributeDigest();

// One recorded attribute whose value is not the one found now; an empty text is no value
// (the attribute is absent: a name that is no longer a link, an xattr set now empty).
struct AttributeChange {
  platform::FileAttribute attribute;
  std::string recorded;
  std::string found;
};

// The attributes of `compared` whose values differ between `recorded` and `found`, in
// FileAttribute order.
std::vector<AttributeChange> ChangedAttributes(platform::FileAttributeSet compared,
                                               const platform::FileAttributeValues& recorded,
                                               const platform::FileAttributeValues& found);

// "mode 0644 -> 0666; owner root -> nobody": each change as the log shows it, values as
// people read them (platform::AttributeForPeople), "none" for no value.
std::string DescribeChanges(const std::vector<AttributeChange>& changes);

}  // namespace velmora
