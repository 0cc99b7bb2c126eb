#pragma once

#include <QString>

namespace testsupport {

// A path the build gave relative to the test executable's folder (so that no compile line carries
// the checkout's absolute path), made absolute against that folder.
QString besideTests(const char *relative);

} // namespace testsupport
