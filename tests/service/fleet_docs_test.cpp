// SPDX-License-Identifier: Apache-2.0
// docs/fleet: the forwarding configurations that the page shows, tested where they can
// be here. The subscription's event query, evaluated as XPath over events exported from
// an Application log, selects the service's warnings and errors and nothing else; the
// rsyslog rule passes rsyslogd's own configuration check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "support/cli_runner.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::ReadBytes;

const std::string kFleetDir = VELMORA_DOCS_DIR "/fleet/";

// The record ids of the events that the subscription's Select expressions pick out of
// `events`, each expression applied to every exported Event as the event log applies it.
std::set<std::string> SelectedRecords(const pugi::xml_document& subscription, const pugi::xml_document& events) {
  pugi::xml_document queryList;
  const std::string query = subscription.child("Subscription").child("Query").text().get();
  EXPECT_TRUE(queryList.load_string(query.c_str())) << query;
  std::set<std::string> selected;
  const pugi::xpath_node_set selects = queryList.select_nodes("/QueryList/Query/Select");
  EXPECT_EQ(selects.size(), 2u);
  for (const pugi::xpath_node& select : selects) {
    EXPECT_STREQ(select.node().attribute("Path").value(), "Application");
    const pugi::xpath_query expression(select.node().text().get());
    for (const pugi::xpath_node& event : events.child("Events").select_nodes(expression))
      selected.insert(event.node().child("System").child_value("EventRecordID"));
  }
  return selected;
}

TEST(FleetDocsTest, TheSubscriptionSelectsTheServicesWarningsAndErrors) {
  pugi::xml_document subscription, events;
  ASSERT_TRUE(subscription.load_file((kFleetDir + "vlservice-subscription.xml").c_str()));
  ASSERT_TRUE(events.load_file(VELMORA_TEST_DATA_DIR "/service/exported_events.xml"));
  // VLService: the warning 1002, the errors 1003 and 1009 (not the start, the end or the
  // "verifies again" information); VLService.exe: the error 1005; no other program.
  EXPECT_EQ(SelectedRecords(subscription, events), (std::set<std::string>{"1002", "1003", "1005", "1009"}));
  EXPECT_STREQ(subscription.child("Subscription").child_value("SubscriptionType"), "SourceInitiated");
}

// The page shows the very files that are tested.
TEST(FleetDocsTest, ThePageShowsTheTestedFiles) {
  const std::string page = ReadBytes(VELMORA_DOCS_DIR "/fleet.md");
  for (const char* file :
       {"vlservice-subscription.xml", "vlservice-rsyslog.conf", "vl-events-rsyslog.conf", "vl-events-collector.conf"}) {
    const std::string text = ReadBytes(kFleetDir + file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_NE(page.find(text), std::string::npos) << "docs/fleet.md does not show " << file << " as it is";
  }
}

TEST(FleetDocsTest, TheRsyslogRulePassesRsyslogsCheck) {
  const std::string rsyslogd = "/usr/sbin/rsyslogd";
  if (!std::filesystem::exists(rsyslogd))
    GTEST_SKIP() << "rsyslogd is not installed (package rsyslog, scripts/install-deps.sh): the rule is not checked";
  const auto checked = testing::Run(rsyslogd, {"-N1", "-f", kFleetDir + "vlservice-rsyslog.conf"});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.err.find("error"), std::string::npos) << checked.err;
}

}  // namespace
}  // namespace velmora
