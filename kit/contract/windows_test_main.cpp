// main for the Windows test programs: GoogleTest's, with crashes reported.
#include <gtest/gtest.h>

#include "tools/host/crash_report.h"

int main(int argc, char** argv) {
  packplug::ReportCrashes();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
