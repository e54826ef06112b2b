// An observer that keeps every step a scatter call reports.
#pragma once

#include <vector>

#include "scatter/ScatterObserver.h"

namespace tqln::test {

// Appends a copy of each reported step to its vector in call order, so back() is the latest;
// running out of restarts is only counted. Nothing is cleared, so reusing one observer for several
// calls accumulates their steps.
struct RecordingObserver {
  static constexpr bool kEnabled = true;
  std::vector<Incidence> incidences;
  std::vector<TableChoiceSteps> choices;
  std::vector<AttemptSteps> attempts;
  int outOfRestarts = 0;

  void OnIncidence(const Incidence& incidence) { incidences.push_back(incidence); }
  void OnTableChoice(const TableChoiceSteps& steps) { choices.push_back(steps); }
  void OnAttempt(const AttemptSteps& steps) { attempts.push_back(steps); }
  void OnOutOfRestarts(int) { ++outOfRestarts; }

  int Count(AttemptOutcome outcome) const {
    int n = 0;
    for (const AttemptSteps& a : attempts) n += a.outcome == outcome;
    return n;
  }
};

}  // namespace tqln::test
