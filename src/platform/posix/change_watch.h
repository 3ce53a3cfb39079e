// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two Linux change watchers behind CreateChangeWatcher, each on its own for the tests
// that must see both: fanotify (needs CAP_SYS_ADMIN; names the writer of each change) and
// inotify (for anyone; a watch per directory within fs.inotify.max_user_watches).
#include <memory>

#include "platform/change_watch.h"

namespace velmora::platform::posix {

Result<std::unique_ptr<ChangeWatcher>> CreateFanotifyWatcher();
Result<std::unique_ptr<ChangeWatcher>> CreateInotifyWatcher();

}  // namespace velmora::platform::posix
