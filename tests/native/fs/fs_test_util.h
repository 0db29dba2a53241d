// Small helpers of the file service tests: writing and reading fixture files.
#pragma once

#include "test_support/files.h"

namespace tevra::fs::testing {

using tevra::testing::read_file;
using tevra::testing::write_file;

}  // namespace tevra::fs::testing
