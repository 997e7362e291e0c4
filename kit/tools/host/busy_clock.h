// Time that counts against a limit: the processor time the watched threads
// used, and the wall time in which none of them ran at all (asleep, blocked,
// hung). Time that a busy machine kept them waiting for a processor does not
// count, so a limit judged on it holds on a loaded machine as on a quiet one:
// a loop still reaches it on processor time, and a wait on wall time. The
// wall clock is kept beside it, for a far ceiling only.
#pragma once

namespace packplug {

class BusyClock {
 public:
  // Processor time below this in one interval is "did not run": thread times
  // come in ticks of 10 to 16 ms, and a thread that runs at all in an
  // interval of a quarter of a second gets one.
  static constexpr double kRanSeconds = 0.001;

  // Starts counting from a reading: wall seconds and the threads' processor
  // seconds, both running totals.
  void Restart(double wall, double cpu) {
    lastWall_ = wall;
    lastCpu_ = cpu;
    startWall_ = wall;
    busy_ = 0;
    idle_ = 0;
  }
  // Takes a later reading.
  void Sample(double wall, double cpu) {
    const double wallPassed = wall > lastWall_ ? wall - lastWall_ : 0;
    // A total that went back (a thread no longer read) ran nothing.
    const double cpuUsed = cpu > lastCpu_ ? cpu - lastCpu_ : 0;
    const bool ran = cpuUsed >= kRanSeconds;
    busy_ += ran ? cpuUsed : wallPassed;
    if (!ran) idle_ += wallPassed;
    lastWall_ = wall;
    if (cpu > lastCpu_) lastCpu_ = cpu;
  }
  // Since Restart: the time that counts, the part of it in which nothing
  // ran, and the wall time.
  double Busy() const { return busy_; }
  double Idle() const { return idle_; }
  double Wall() const { return lastWall_ - startWall_; }

 private:
  double lastWall_ = 0;
  double lastCpu_ = 0;
  double startWall_ = 0;
  double busy_ = 0;
  double idle_ = 0;
};

}  // namespace packplug
