#pragma once

// What the time loop tells a blow-up and a collapsed step against: the
// largest cell mean and wave speed of the start, the largest step so far and
// the steps in a row the step has stayed collapsed. Kept outside the loop so
// that a checkpoint records them and a restart goes on with the figures of
// the run it continues, not with those of its own start (a solution that had
// already grown would pass for a sound one, a collapsed step for a normal one).
struct RunGuards {
  bool known = false;  // false: the next run takes them from its start
  double startSpeed = 0.0, largestStep = 0.0, startMagnitude = 0.0;
  int collapsedSteps = 0;
};

// The run's figures (a run is one process); a run forgets them at its end.
RunGuards &runGuards();
