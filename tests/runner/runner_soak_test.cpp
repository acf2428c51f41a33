// Many runs at once, of a failing and of a good kernel library: every one
// must end as a single run does, whatever the timing between the runner's
// two threads, the other runs and a reader that comes late. Every case makes
// its full number of runs however slow the build, since rare interleavings
// are what it is for; CTest's timeout bounds it.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "child_process.h"
#include "sandbox.h"

namespace plainrun::blackbox {
namespace {

constexpr int kBatches = 20;
constexpr int kRunsAtOnce = 16;
// How long every other batch leaves its reports in the pipes before reading.
constexpr auto kLateReaderDelay = std::chrono::milliseconds(20);

struct SoakCase {
  std::string name;
  std::function<void()> place;
  std::function<void(const Outcome&)> check;
};

void PrintTo(const SoakCase& row, std::ostream* out) { *out << row.name; }

class Soak : public ::testing::TestWithParam<SoakCase> {
 protected:
  void SetUp() override { resetSandbox(); }
};

TEST_P(Soak, EveryRunEndsAsOneDoes) {
  GetParam().place();
  const Environment environment = runnerEnvironment();
  int runs = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    std::deque<ChildProcess> runners;
    for (int ii = 0; ii < kRunsAtOnce; ++ii) {
      runners.emplace_back(sandboxedRunner(), environment, StreamSetup::captured(),
                           StreamSetup::captured());
    }
    if (batch % 2 == 1) std::this_thread::sleep_for(kLateReaderDelay);
    for (ChildProcess& runner : runners) GetParam().check(runner.finish());
    runs += kRunsAtOnce;
    if (HasFailure()) break;
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, Soak,
    ::testing::Values(
        SoakCase{"Missing", [] {},
                 [](const Outcome& outcome) {
                   EXPECT_EQ(outcome.howItEnded(), "exited with status 2");
                   EXPECT_TRUE(isFailureReport(outcome.err, notFoundText(), outcome.pid));
                 }},
        SoakCase{
            "Good",
            [] { std::filesystem::copy_file(fixtureLibrary("good_kernel"), kernelLibraryPath()); },
            [](const Outcome& outcome) {
              EXPECT_EQ(outcome.howItEnded(), "exited with status 0");
              EXPECT_EQ(outcome.err, "");
              EXPECT_EQ(outcome.out, "VectorAdd ran from " + kernelLibraryPath() + "\n");
            }}),
    [](const ::testing::TestParamInfo<SoakCase>& info) { return info.param.name; });

}  // namespace
}  // namespace plainrun::blackbox
