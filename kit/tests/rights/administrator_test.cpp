// The administrator check against the real system (wine64's user is an
// administrator) and through the security platform seam.
#include "rights/administrator.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/rights/recorded_security.h"
#include "tests/rights/restricted_token.h"
#include "tools/host/process_memory.h"

namespace packplug {
namespace {

TEST(IsUserAdministrator, AnOrdinaryThreadAnswersForTheProcessUser) {
  EXPECT_TRUE(IsUserAdministrator());
}

// The token goes on this thread alone, so a false answer shows that the check reads the thread's
// token and not the process's. The call after RevertToSelf shows that the answer does not stick to
// the thread.
TEST(IsUserAdministrator, AnImpersonatingThreadAnswersForItsClient) {
  const OwnedHandle token = RestrictedImpersonationToken();
  ASSERT_NE(token, nullptr);
  ASSERT_TRUE(SetThreadToken(nullptr, token.get()));
  EXPECT_FALSE(IsUserAdministrator());
  ASSERT_TRUE(RevertToSelf());
  EXPECT_TRUE(IsUserAdministrator());
}

TEST(IsUserAdministrator, EachThreadGetsItsOwnAnswer) {
  EXPECT_EQ(WrongAnswersOnMixedThreads([](int, bool impersonating) {
              // The right answer is the opposite of impersonating, so an equal one counts as
              // wrong: true from an impersonating thread adds 1, false adds 0.
              int wrong = 0;
              for (int call = 0; call < 300; ++call)
                wrong += IsUserAdministrator() == impersonating;
              return wrong;
            }),
            0);
}

TEST(IsUserAdministrator, ManyCallsHoldMemorySteady) {
  for (int call = 0; call < 1000; ++call) IsUserAdministrator();  // warm up
  const std::size_t before = PrivateBytes();
  for (int call = 0; call < 100000; ++call) ASSERT_TRUE(IsUserAdministrator());
  const std::size_t after = PrivateBytes();
  // The bound is 1,048,576 bytes over 100,000 calls, so even a leak of 11 bytes a call, 1,100,000
  // in all, would break it.
  EXPECT_LT(after, before + (1u << 20)) << before << " -> " << after;
}

TEST_F(RecordedSecurity, ASuccessfulCheckReleasesEverythingInOrder) {
  EXPECT_TRUE(IsUserAdministrator());
  EXPECT_EQ(Releases(), kAllReleases);
  // Assigning in place empties the call list and the remembered descriptor and ACL while
  // g_recorder still points here. Without it the second check's first allocation would be taken
  // for the ACL.
  recorder_ = Recorder();
  recorder_.accessGranted = FALSE;
  EXPECT_FALSE(IsUserAdministrator());
  EXPECT_EQ(Releases(), kAllReleases);
}

TEST_F(RecordedSecurity, AFailureAtAnyStepReleasesWhatWasObtained) {
  // For a failure at each step: how many of the five resources were obtained
  // before it (the last ones of kAllReleases).
  const int obtainedBefore[13] = {0, 0, 0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 5};
  // Step 1 is left out because it already fails by default, with ERROR_NO_TOKEN. A failure at step
  // 5 comes after three resources, so the last three releases are expected: FreeSid, then the
  // impersonation and process tokens.
  for (int step = 2; step <= 12; ++step) {
    recorder_ = Recorder();
    recorder_.failingStep = step;
    EXPECT_FALSE(IsUserAdministrator()) << "step " << step;
    const std::vector<std::string> expected(kAllReleases.end() - obtainedBefore[step],
                                            kAllReleases.end());
    EXPECT_EQ(Releases(), expected) << "step " << step;
  }
}

TEST_F(RecordedSecurity, OnlyANoTokenErrorFallsBackToTheProcess) {
  recorder_.threadTokenError = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(IsUserAdministrator());
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"OpenThreadToken"});

  recorder_ = Recorder();
  recorder_.threadTokenError = ERROR_NO_TOKEN;
  EXPECT_TRUE(IsUserAdministrator());
  ASSERT_GE(recorder_.calls.size(), 2u);
  EXPECT_EQ(recorder_.calls[1], "OpenProcessToken");

  // An impersonating thread's own token is used, and the process's is not.
  recorder_ = Recorder();
  // Zero makes the fake hand out the thread token. Being the first resource obtained, it must be
  // the last released.
  recorder_.threadTokenError = 0;
  EXPECT_TRUE(IsUserAdministrator());
  const std::vector<std::string> releases = Releases();
  ASSERT_FALSE(releases.empty());
  EXPECT_EQ(releases.back(), "CloseHandle thread token");
  for (const std::string& call : recorder_.calls) EXPECT_NE(call, "OpenProcessToken");
}

TEST_F(RecordedSecurity, GroupAndOwnerResultsAreNotLookedAt) {
  recorder_.groupAndOwnerResult = FALSE;
  EXPECT_TRUE(IsUserAdministrator());
  EXPECT_EQ(Releases(), kAllReleases);
}

}  // namespace
}  // namespace packplug
