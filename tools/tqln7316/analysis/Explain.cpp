/*
 * Runs one scatter call on a slot block and writes each step to a stream as readable text.
 * ExplainCall prints the seed, lets BeginScatterCall read the block into a CallState, and hands
 * that state to FinishScatterCall together with an observer. The observer's hooks print the
 * incidence, the table choice and the attempts from the step records they receive. Long runs of
 * attempts are condensed into counts by outcome, which have to be flushed before later text so
 * that the report stays in order.
 */
#include "tools/tqln7316/analysis/Explain.h"

#include <array>
#include <ostream>

#include "plugin/ScatterCall.h"
#include "tools/tqln7316/text/Counts.h"

namespace tqln::tool {
namespace {

const char* OutcomeText(AttemptOutcome outcome) {
  switch (outcome) {
    case AttemptOutcome::kZeroAzimuthDraw: return "the azimuth draw was 0: restart";
    case AttemptOutcome::kZeroPolarDraw: return "the polar draw was 0: restart (this attempt's azimuth draw is discarded)";
    case AttemptOutcome::kBadPolarAngle: return "the scatter angle is negative or not a number, so it has no row: restart";
    case AttemptOutcome::kTransverseTooLarge: return "t2 > 1, the candidate is no unit vector: draw again (no restart)";
    case AttemptOutcome::kNotFinite: return "the candidate is not finite: restart";
    case AttemptOutcome::kWrongSide: return "the candidate leaves on the far side of the normal: restart";
    case AttemptOutcome::kAccepted: return "accepted";
  }
  return "";
}

// Keeps a reference to the stream, which must outlive it. The attempt counters are never reset as
// a whole, so each call needs a fresh observer.
class PrintingObserver {
 public:
  static constexpr bool kEnabled = true;
  explicit PrintingObserver(std::ostream& out) : out_(out) {}

  void OnIncidence(const Incidence& i) {
    if (i.polar == 0 && i.azimuth == 0 && i.sl == 1 && i.sm == 1) {
      out_ << "Incidence: polar angle P = 0 degrees (below 0.001 counts as normal incidence), folded azimuth A = 0, "
              "sign factors sl = +1, sm = +1.\n";
      return;
    }
    out_ << fmt::format("Incidence: polar angle P = {:.10g} degrees, folded azimuth A = {:.10g} degrees, sign factors sl = {:+g}, "
                   "sm = {:+g}.\n",
                   i.polar, i.azimuth, i.sl, i.sm);
  }

  void OnTableChoice(const TableChoiceSteps& s) {
    out_ << fmt::format("Grid cell: node indices hp = {:g}, ha = {:g}, lower corner table m0 = {:.0f}; fractions fp = {:.10g}, fa = {:.10g}.\n",
                   s.hp, s.ha, s.base, s.fp, s.fa);
    // Weights and kCornerOffsets are paired by index, so both must list the corners in the same
    // order.
    const std::array<double, 4> weights = CornerWeights(s.fp, s.fa);
    out_ << "Neighbouring tables and their bilinear weights:";
    for (std::size_t i = 0; i < kCornerOffsets.size(); ++i) {
      const double number = s.base + kCornerOffsets[i];
      // The range test comes before the cast: converting a double that does not fit an int is
      // undefined, and a NaN fails the comparisons too.
      const bool valid = number >= kFirstTableNumber && number <= kLastTableNumber && IsTableNumber(static_cast<int>(number));
      out_ << fmt::format(" {:.0f}{} {:.4f}{}", number, valid ? "" : " (no such table)", weights[i], i < 3 ? "," : ".\n");
    }
    if (s.zeroRedraws > 0) out_ << fmt::format("Draws of 0 repeated: {}.\n", s.zeroRedraws);
    out_ << fmt::format("Table draws: r1 = {}/32767 = {:.10g}, r2 = {}/32767 = {:.10g}.\n", s.r1Value, s.r1, s.r2Value, s.r2);
    // The test is strict. With fp = 0.25, a draw of 8191 (r1 = 0.24998) takes the upper node and
    // 8192 (r1 = 0.25001) does not.
    out_ << fmt::format("Upper polar node: {} (fp {} r1); upper azimuth node: {} (fa {} r2).\n", s.fp > s.r1 ? "yes" : "no",
                   s.fp > s.r1 ? ">" : "<=", s.fa > s.r2 ? "yes" : "no", s.fa > s.r2 ? ">" : "<=");
    if (s.table == kNoTable) {
      out_ << fmt::format("The number {:.0f} is not one of the 35 tables: the call returns -1.\n", s.number);
    } else {
      out_ << fmt::format("Table chosen: {}.\n", s.table);
    }
  }

  void OnAttempt(const AttemptSteps& a) {
    // A call against the normal can make a thousand attempts; the first few
    // and the last one tell the story.
    if (++attempts_ > kShownAttempts && a.outcome != AttemptOutcome::kAccepted) {
      // Counted by outcome only, so the order among hidden attempts is lost. If attempt 20 is the
      // accepted one, 1 to 8 are printed, 9 to 19 are counted here, and 20 is printed in full.
      ++hidden_[static_cast<int>(a.outcome)];
      return;
    }
    FlushHidden();
    out_ << fmt::format("Attempt (after {} restarts, counter now {}):\n", a.restarts, a.counter);
    out_ << fmt::format("  azimuth draw {}", a.azimuthValue);
    // A negative value means there is no polar draw to show; a draw of 0 is still printed.
    if (a.polarValue >= 0) out_ << fmt::format(", polar draw {}", a.polarValue);
    out_ << "\n";
    if (a.outcome == AttemptOutcome::kZeroAzimuthDraw || a.outcome == AttemptOutcome::kZeroPolarDraw) {
      out_ << "  " << OutcomeText(a.outcome) << ".\n";
      return;
    }
    out_ << fmt::format("  u_az = {:.10g}, u_p = {:.10g}, E = 100 u_p = {:.10g} -> scatter angle theta = {:.10g} degrees, row {}\n",
                   a.uAz, a.uP, a.e, a.theta, a.row);
    if (a.outcome == AttemptOutcome::kBadPolarAngle) {
      out_ << "  " << OutcomeText(a.outcome) << ".\n";
      return;
    }
    out_ << fmt::format("  D = 360 u_az = {:.10g} -> azimuth phi = {:.10g} degrees\n", a.d, a.phi);
    out_ << fmt::format("  a = {:.10g}, b = {:.10g}, s2 = {:.10g}, S = {:.10g} ({})\n", a.a, a.b, a.s2, a.s,
                   a.beyondConeLimit ? "beyond the cone limit: S = cos(theta)" : "S = sqrt(1 - s2)");
    out_ << fmt::format("  candidate ({:.15g}, {:.15g}, {:.15g}), t2 = {:.10g}", a.x, a.y, a.z, a.t2);
    // A candidate with t2 > 1 is drawn again before the side test, so it has no side product to
    // report.
    if (a.outcome != AttemptOutcome::kTransverseTooLarge) out_ << fmt::format(", side product {:.10g}", a.side);
    out_ << "\n  " << OutcomeText(a.outcome) << ".\n";
  }

  void OnOutOfRestarts(int restarts) {
    // No accepted attempt follows to trigger the flush, so without this the hidden attempts would
    // go unreported.
    FlushHidden();
    out_ << fmt::format("The sampler gave up after {} restarts: the call returns -1.\n", restarts);
  }

 private:
  static constexpr int kShownAttempts = 8;
  // Relies on kAccepted being the last enumerator; one added after it would index past the end of
  // hidden_.
  static constexpr int kOutcomes = static_cast<int>(AttemptOutcome::kAccepted) + 1;

  // Prints one line per outcome in enumerator order and zeroes each count, so a later flush does
  // not report it twice.
  void FlushHidden() {
    for (int i = 0; i < kOutcomes; ++i) {
      if (hidden_[i] == 0) continue;
      out_ << fmt::format("... {} more attempts not shown, each ending: {}.\n", hidden_[i],
                     OutcomeText(static_cast<AttemptOutcome>(i)));
      hidden_[i] = 0;
    }
  }

  std::ostream& out_;
  int attempts_ = 0;
  int hidden_[kOutcomes] = {};
};

}  // namespace

// The block is both input and output: the call works on it in place, and the returned direction is
// copied from its slots afterwards.
ExplainedCall ExplainCall(double* block, const ScatterTableSet& tables, std::ostream& out) {
  ExplainedCall call;
  // Printed before the call touches the block, so this is the seed as the caller passed it; 17
  // significant digits identify a double exactly.
  out << fmt::format("Seed: slot 16 = {:.17g}, the generator is seeded with {}.\n", block[kSlotSeed],
                SeedFromSlot(block[kSlotSeed]));
  CallState state;
  const bool surfaceAccepted = BeginScatterCall(block, state);
  out << fmt::format("Transmission reported in slot 12: {:.10g}. Incoming direction ({:.15g}, {:.15g}, {:.15g}), normal ({:g}, {:g}, {:g}).\n",
                block[kSlotTransmission], state.ray.l, state.ray.m, state.ray.n, state.ray.nx, state.ray.ny,
                state.ray.nz);
  if (!surfaceAccepted) {
    out << "The normal does not lie along z (|nz| < 0.9999999): the call returns -1.\n";
    // FinishScatterCall is skipped on this path, so the failure code has to be set here.
    call.result = kCallFailed;
  } else {
    PrintingObserver observer(out);
    call.result = FinishScatterCall(block, state, tables, observer);
  }
  call.direction[0] = block[kSlotDirectionX];
  call.direction[1] = block[kSlotDirectionY];
  call.direction[2] = block[kSlotDirectionZ];
  if (call.result == kCallSucceeded) {
    out << fmt::format("Result 0: scattered direction ({:.17g}, {:.17g}, {:.17g}).\n", call.direction[0], call.direction[1],
                  call.direction[2]);
  } else {
    out << "Result -1: the direction stays as it came in.\n";
  }
  return call;
}

}  // namespace tqln::tool
