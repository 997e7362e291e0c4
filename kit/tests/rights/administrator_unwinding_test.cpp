// The administrator check built with exceptions: one thrown from inside a
// step still releases everything obtained. The plugin's own build has no
// exceptions to let through; this program links a second build of the same
// sources that does, and holds only this test.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rights/administrator.h"
#include "tests/rights/recorded_security.h"

namespace packplug {
namespace {

TEST_F(RecordedSecurity, AnExceptionFromAStepStillReleasesEverything) {
  for (int step : {3, 9, 12}) {
    recorder_ = Recorder();
    recorder_.throwingStep = step;
    EXPECT_THROW(IsUserAdministrator(), std::runtime_error) << "step " << step;
    const int obtained = step == 3 ? 1 : 5;
    EXPECT_EQ(Releases(),
              std::vector<std::string>(kAllReleases.end() - obtained, kAllReleases.end()))
        << "step " << step;
  }
}

}  // namespace
}  // namespace packplug
