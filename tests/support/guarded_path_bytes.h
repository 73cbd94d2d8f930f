// Device path bytes placed flush against an inaccessible page: GuardedBytes under the
// name the whole-path tests use.
#pragma once
#include "tests/support/guarded_memory.h"

using GuardedPathBytes = GuardedBytes;
