#ifndef DG_RUNHOOKS_H
#define DG_RUNHOOKS_H

// What the program entry hands the analysis for the parts of a run that live
// outside this library: the problem set-ups (the law, the error estimator
// and the limiter of a restart) and the output sensors. An empty hook does
// nothing, except buildProblem, without which a restart cannot be read.

#include <functional>
#include <string>

struct RunHooks {
  // Builds the run's law, error estimator and limiter, in this order, for a
  // mesh of dimension dim and stores them in the global context (deleting
  // those it held). Called by the recovery reader once the mesh is read.
  std::function<void(int dim)> buildProblem;
  // Offers the solution to the sensors (the time loop calls it with the
  // iteration number before and after each advance).
  std::function<void(int iteration)> offerSolution;
  // Before a recovery file is written (its name given): records what the
  // sensors have written, so that a restart from it continues their files.
  // A failure is thrown as a text.
  std::function<void(const std::string &recoveryFile)> beforeCheckpoint;
  // After that recovery file was written (written true) or could not be
  // (false; called only when beforeCheckpoint succeeded): what
  // beforeCheckpoint wrote for a recovery file that is not there is removed,
  // or what it replaced (an earlier run's checkpoint of that number) put back.
  // With written true it is called at the rename of the file, the run's
  // interruptions held back: it must be short and must not write.
  std::function<void(const std::string &recoveryFile, bool written)> afterCheckpoint;
  // At the end of the time loop: output that could not be written is
  // thrown as a text.
  std::function<void()> endOfRun;
};

#endif
