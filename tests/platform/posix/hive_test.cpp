// SPDX-License-Identifier: Apache-2.0
// A key's values found through its name index: set, rewrite and remove in any letter case
// against a plain model that searches its list, and the text form they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/hive.h"

namespace velmora::platform::posix {
namespace {

// What the index must behave like: a list in first-written order, searched without
// regard to case.
class ModelKey {
 public:
  void Set(const RegValue& value) {
    const auto it = Find(value.name);
    if (it == values_.end()) {
      values_.push_back(value);
    } else {
      const std::string first = it->name;
      *it = value;
      it->name = first;
    }
  }
  bool Remove(std::string_view name) {
    const auto it = Find(name);
    if (it == values_.end()) return false;
    values_.erase(it);
    return true;
  }
  const std::vector<RegValue>& values() const { return values_; }

 private:
  std::vector<RegValue>::iterator Find(std::string_view name) {
    return std::ranges::find_if(values_, [&](const RegValue& v) { return EqualsIgnoreAsciiCase(v.name, name); });
  }
  std::vector<RegValue> values_;
};

std::string Spelling(std::mt19937& rng, int index) {
  std::string name = "Value" + std::to_string(index);
  for (char& c : name) c = rng() % 2 ? LowerAsciiChar(c) : UpperAsciiChar(c);
  return name;
}

TEST(HiveKeyValuesTest, IndexAgreesWithAListSearchedInOrder) {
  std::mt19937 rng(15);
  constexpr int kNames = 40;
  HiveKey key;
  ModelKey model;
  for (int step = 0; step < 5000; ++step) {
    const int index = static_cast<int>(rng() % kNames);
    const std::string name = Spelling(rng, index);
    if (rng() % 3 == 0) {
      ASSERT_EQ(key.RemoveValue(name), model.Remove(name)) << "step " << step << " remove " << name;
    } else {
      const RegValue value = DwordValue(name, static_cast<std::uint32_t>(step));
      key.SetValue(value);
      model.Set(value);
    }
    ASSERT_EQ(key.values().size(), model.values().size()) << "step " << step;
    for (std::size_t i = 0; i < model.values().size(); ++i) {
      ASSERT_EQ(key.values()[i].name, model.values()[i].name) << "step " << step << " position " << i;
      ASSERT_EQ(key.values()[i].dword, model.values()[i].dword) << "step " << step << " position " << i;
    }
    for (int probe = 0; probe < kNames; ++probe) {
      const std::string probeName = Spelling(rng, probe);
      const RegValue* found = key.FindValue(probeName);
      const auto expected = std::ranges::find_if(
          model.values(), [&](const RegValue& v) { return EqualsIgnoreAsciiCase(v.name, probeName); });
      ASSERT_EQ(found != nullptr, expected != model.values().end()) << "step " << step << " " << probeName;
      if (found) {
        ASSERT_EQ(found, &key.values()[expected - model.values().begin()]) << "step " << step;
      }
    }
  }
}

// A key of many values parses with every value in its place and each found by name.
TEST(HiveKeyValuesTest, LargeKeyParsesWithEveryValueFound) {
  constexpr int kValues = 20000;
  std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\n";
  for (int i = 0; i < kValues; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\n";
  text += "\"V7\"=dword:00000002\n";  // a later line rewrites an earlier value in place
  auto hive = ParseHive(text, "HKEY_LOCAL_MACHINE", "test");
  ASSERT_TRUE(hive) << hive.error().message;
  const HiveKey* key = FindKey(*hive, {"SOFTWARE", "Big"});
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->values().size(), static_cast<std::size_t>(kValues));
  for (int i = 0; i < kValues; ++i) {
    const RegValue* value = key->FindValue("V" + std::to_string(i));
    ASSERT_NE(value, nullptr) << i;
    ASSERT_EQ(value, &key->values()[i]) << i;
    ASSERT_EQ(value->dword, i == 7 ? 2u : 1u) << i;
  }
  EXPECT_EQ(key->values()[7].name, "v7");
}

}  // namespace
}  // namespace velmora::platform::posix
