// SPDX-License-Identifier: Apache-2.0
#pragma once
// The velmora subcommands, one source file each. Each takes the words after its name and
// gives the process exit code.
#include "tools/cli.h"

namespace velmora::cli {

int RunHash(Context& context, Args args);
int RunSeal(Context& context, Args args);
int RunVerifySeal(Context& context, Args args);
int RunTask(Context& context, Args args);
int RunServiceStatus(Context& context, Args args);
int RunReg(Context& context, Args args);
int RunCheckList(Context& context, Args args);
int RunMakeList(Context& context, Args args);
int RunKeygen(Context& context, Args args);
int RunWatch(Context& context, Args args);

}  // namespace velmora::cli
