#include "tools/tqln7316/analysis/Expectation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

#include "scatter/Angles.h"
#include "scatter/SampleScatterDirection.h"
#include "scatter/ScatterFrame.h"
#include "plugin/ScatterCall.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/parallel/Workers.h"

namespace tqln::tool {
namespace {

constexpr double kFullTurn = 360.0;
constexpr double kPooledBinWidth = 0.1;  // degrees
// Values closer than this (degrees) are one: the angle and azimuth read back
// from a direction carry rounding of about 1e-13 degrees, and a bin edge
// between two such values would split rays of either at random.
constexpr double kSameValue = 1e-9;
// Both draws of an attempt are nonzero with this chance; a zero restarts.
constexpr double kNonzeroDraws = (32767.0 / 32768.0) * (32767.0 / 32768.0);

// One scatter angle a table can give, with its weight and where its azimuth
// comes from.
struct AngleAtom {
  double angle;
  double mass;
  int source;  // index among the tables that exist
  int row;     // the azimuth row the sampler takes
  bool turned;
  std::vector<DrawRun> refused;  // azimuth draws whose candidate is not taken
};

// How many of the 32,767 azimuth draws of a row give a number; the others
// restart the attempt.
int FiniteDraws(const float (&row)[kAzimuthColumnCount]) {
  if (std::all_of(std::begin(row), std::end(row), [](float v) { return std::isfinite(v); })) return kDrawValues;
  int finite = 0;
  ForEachAzimuthDraw(row, [&](int, double phi) { finite += std::isfinite(phi) ? 1 : 0; });
  return finite;
}
double FiniteShare(const float (&row)[kAzimuthColumnCount]) {
  return static_cast<double>(FiniteDraws(row)) / kDrawValues;
}

// Side products closer to 0 than this are looked at draw by draw: the
// library's value differs from the sinusoid below by rounding alone, about
// 1e-16, and a candidate with t2 > 1 (x and y a rounding above the unit
// circle) has |z| below about 3e-8.
constexpr double kSideWindow = 1e-6;
// An angle whose side product stays this far from 0 at every azimuth has
// the same fate at every azimuth draw.
constexpr double kSideMargin = 1e-6;
// A row spanning more azimuth than this is evaluated draw by draw.
constexpr double kMaxArcSearchSpan = 720.0;

// The side product of the candidate of scatter angle theta as a function of
// the azimuth phi: C + A cos(phi) + B sin(phi), worked out from the frame's
// unit vectors k, u1 and u2. Only a guide for where to look: the fate of
// every draw near a change of sign comes from the library's own tilt.
struct SideSinusoid {
  double c, a, b;
  double Amplitude() const { return std::hypot(a, b); }
  double Lowest() const { return c - Amplitude(); }
  double Highest() const { return c + Amplitude(); }
  // Azimuth (degrees) of the lowest side product.
  double LowestAt() const { return std::atan2(-b, -a) * kDegreesPerRadian; }
};

SideSinusoid SideOf(double theta, const Incidence& incidence, const RayFrame& ray) {
  const double r = theta * kRadiansPerDegree;
  const double sinTheta = std::sin(r);
  const double s = sinTheta * sinTheta <= kConeLimit ? std::sqrt(1 - sinTheta * sinTheta) : std::cos(r);
  const double kn = ray.l * ray.nx + ray.m * ray.ny + ray.n * ray.nz;
  // The normal's parts along u1 and u2.
  double u1n = 0, u2n = 0;
  TransverseParts(AxesOf(ray), Direction{ray.nx, ray.ny, ray.nz}, u1n, u2n);
  return {s * kn, -sinTheta * incidence.sl * u1n, sinTheta * incidence.sm * u2n};
}

// The library's candidate for azimuth draw j of one angle.
struct Candidate {
  bool finiteAzimuth;
  double side;
  AttemptOutcome outcome;
};

struct DrawJudge {
  double theta;
  const float (&row)[kAzimuthColumnCount];
  const Incidence& incidence;
  const RayFrame& ray;

  double Azimuth(int j) const { return AzimuthOfDraw(row, j); }
  Candidate operator()(int j) const {
    const double phi = Azimuth(j);
    if (!std::isfinite(phi)) return {false, NAN, AttemptOutcome::kBadPolarAngle};
    AttemptSteps step{};
    TiltCandidate(theta, phi, incidence, ray, step);
    // The counter's bound on drawing again is left out: it takes a thousand
    // draws of t2 > 1 in a row.
    const AttemptOutcome outcome = JudgeCandidate(step, ray, true);
    // The side product even of a candidate drawn again, which the judgement
    // stops short of.
    return {true, SideProduct(step, ray), outcome};
  }
};

// The first j in [first, last + 1) for which `holds` is true, for a `holds`
// false then true along the range.
template <class Predicate>
int FirstWhere(int first, int last, Predicate holds) {
  int lo = first, hi = last + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (holds(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Runs of consecutive draws from a list of single draws, ascending.
void AddRun(std::vector<DrawRun>& runs, int first, int last) {
  if (first > last) return;
  if (!runs.empty() && runs.back().last + 1 >= first) {
    runs.back().last = std::max(runs.back().last, last);
    return;
  }
  runs.push_back({first, last});
}

// Every draw judged by the library, one after another.
DrawFates JudgeEveryDraw(const DrawJudge& judge) {
  DrawFates fates;
  for (int j = 1; j <= kDrawValues; ++j) {
    const Candidate c = judge(j);
    if (!c.finiteAzimuth) continue;  // restarts before any candidate; not a pair at all
    if (c.outcome == AttemptOutcome::kAccepted) {
      ++fates.accepted;
      continue;
    }
    if (c.outcome == AttemptOutcome::kTransverseTooLarge) ++fates.drawnAgain;
    AddRun(fates.refused, j, j);
  }
  return fates;
}

// Whether a row's azimuths never decrease along the draws, and are all
// numbers: then phi_j follows j and the side product of the draws of one
// angle changes sign only where the sinusoid does.
bool RowIsOrdered(const float (&row)[kAzimuthColumnCount]) {
  for (int c = 0; c < kAzimuthColumnCount; ++c) {
    if (!std::isfinite(row[c])) return false;
    if (c > 0 && !(row[c - 1] <= row[c])) return false;
  }
  return row[kAzimuthColumnCount - 1] - row[0] <= kMaxArcSearchSpan;
}

// A stretch of draws along which the side product only rises or only falls.
struct MonotonePiece {
  int first, last;
  bool rising;
};

// The draws of an ordered row, split where the sinusoid turns: at the
// turning points lowestAt + 180 k within the row, even k the lowest, odd
// the highest.
std::vector<MonotonePiece> SplitAtTurns(const DrawJudge& judge, const SideSinusoid& sinusoid) {
  std::vector<MonotonePiece> pieces;
  const double lowestAt = sinusoid.LowestAt();
  const double phiFirst = judge.Azimuth(1), phiLast = judge.Azimuth(kDrawValues);
  const long long kFirst = static_cast<long long>(std::ceil((phiFirst - lowestAt) / 180));
  const long long kLast = static_cast<long long>(std::floor((phiLast - lowestAt) / 180));
  int start = 1;
  // Before the first turning point the product falls toward a lowest (even
  // k) or rises toward a highest (odd k).
  bool rising = (kFirst % 2 + 2) % 2 != 0;
  for (long long k = kFirst; k <= kLast; ++k) {
    const double turn = lowestAt + 180.0 * static_cast<double>(k);
    const int at = FirstWhere(start, kDrawValues, [&](int j) { return judge.Azimuth(j) >= turn; });
    if (at > start) pieces.push_back({start, at - 1, rising});
    start = at;
    rising = !rising;
  }
  if (start <= kDrawValues) pieces.push_back({start, kDrawValues, rising});
  return pieces;
}

// The draws the pieces refuse, and where to judge draw by draw instead:
// within a piece the refused draws are one end of it, found by bisection
// with the library, and the places to look at are its ends and the change
// of sign.
struct PieceRule {
  std::vector<DrawRun> refused;
  std::vector<int> nearZero;
};

PieceRule RefusedByPieces(const DrawJudge& judge, const std::vector<MonotonePiece>& pieces) {
  PieceRule rule;
  for (const MonotonePiece& p : pieces) {
    if (p.rising) {
      const int c = FirstWhere(p.first, p.last, [&](int j) { return !(judge(j).side < 0); });
      AddRun(rule.refused, p.first, c - 1);
      rule.nearZero.push_back(c);
    } else {
      const int c = FirstWhere(p.first, p.last, [&](int j) { return judge(j).side < 0; });
      AddRun(rule.refused, c, p.last);
      rule.nearZero.push_back(c);
    }
    rule.nearZero.push_back(p.first);
    rule.nearZero.push_back(p.last);
  }
  return rule;
}

// Draws judged one by one by the library: from each place, outward while
// the side product stays near 0.
std::map<int, Candidate> JudgeNearZero(const DrawJudge& judge, const std::vector<int>& places) {
  std::map<int, Candidate> judged;
  auto walk = [&](int j, int step) {
    for (; j >= 1 && j <= kDrawValues; j += step) {
      auto it = judged.find(j);
      if (it == judged.end()) it = judged.emplace(j, judge(j)).first;
      if (!(std::fabs(it->second.side) < kSideWindow)) return;
    }
  };
  for (int j : places) {
    walk(j - 1, -1);
    walk(j, +1);
  }
  return judged;
}

// The pieces' refused runs with the draws judged alone laid over them.
DrawFates LayOver(const std::vector<DrawRun>& rule, const std::map<int, Candidate>& judged) {
  auto inRule = [&](int j) {
    return std::any_of(rule.begin(), rule.end(), [&](const DrawRun& r) { return r.first <= j && j <= r.last; });
  };
  std::vector<int> cuts{1, kDrawValues + 1};
  for (const DrawRun& r : rule) {
    cuts.push_back(r.first);
    cuts.push_back(r.last + 1);
  }
  for (const auto& [j, c] : judged) {
    cuts.push_back(j);
    cuts.push_back(j + 1);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  DrawFates fates;
  int refused = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const int j = cuts[i];
    const auto it = judged.find(j);
    // A draw not judged alone stands for its whole stretch of the rule.
    const bool isRefused = it != judged.end() ? it->second.outcome != AttemptOutcome::kAccepted : inRule(j);
    if (it != judged.end() && it->second.outcome == AttemptOutcome::kTransverseTooLarge) ++fates.drawnAgain;
    if (!isRefused) continue;
    AddRun(fates.refused, j, cuts[i + 1] - 1);
    refused += cuts[i + 1] - j;
  }
  fates.accepted = kDrawValues - refused;
  return fates;
}

// The draws of an ordered row: the refused ones found piece by piece where
// the side product only rises or only falls, and those whose side product
// lies near 0 judged one by one, whatever the pieces say: at a change of
// sign, and where the lowest or highest value nearly touches 0.
DrawFates JudgeOrderedRow(const DrawJudge& judge, const SideSinusoid& sinusoid) {
  const PieceRule rule = RefusedByPieces(judge, SplitAtTurns(judge, sinusoid));
  return LayOver(rule.refused, JudgeNearZero(judge, rule.nearZero));
}

}  // namespace

DrawFates JudgeAzimuthDraws(double theta, const float (&row)[kAzimuthColumnCount], const Incidence& incidence,
                            const RayFrame& ray) {
  const DrawJudge judge{theta, row, incidence, ray};
  // The quick answers hold for a unit incoming direction and a normal along
  // z, where the side product is +-z exactly; anything else is judged draw
  // by draw.
  const bool alongZ = ray.nx == 0 && ray.ny == 0 && std::fabs(ray.nz) == 1 &&
                      std::fabs(ray.l * ray.l + ray.m * ray.m + ray.n * ray.n - 1) < 1e-12;
  if (!alongZ || !std::isfinite(theta)) return JudgeEveryDraw(judge);
  const SideSinusoid sinusoid = SideOf(theta, incidence, ray);
  // Beyond 90 degrees an angle whose s2 sits on the cone limit takes S of
  // either sign, by rounding: no sinusoid describes it.
  const double s2 = std::pow(std::sin(theta * kRadiansPerDegree), 2);
  const bool onConeLimit = std::fabs(s2 - kConeLimit) < kSideMargin && theta > 90;
  if (!onConeLimit && sinusoid.Lowest() > kSideMargin) {
    // Every candidate on the normal's side.
    DrawFates fates;
    fates.accepted = FiniteDraws(row);
    return fates;
  }
  if (!onConeLimit && sinusoid.Highest() < -kSideMargin) {
    DrawFates fates;
    AddRun(fates.refused, 1, kDrawValues);
    return fates;
  }
  // A sinusoid too flat to say where its sign changes is no guide either.
  if (onConeLimit || !(sinusoid.Amplitude() > kSideMargin) || !RowIsOrdered(row)) return JudgeEveryDraw(judge);
  return JudgeOrderedRow(judge, sinusoid);
}

ObservedScatter ObservedAngle(double theta) {
  if (theta >= 0 && theta <= 90) return {theta, false};
  const double r = theta * kRadiansPerDegree;
  const double s = std::sin(r);
  const double s2 = s * s;
  const double c = s2 <= kConeLimit ? std::sqrt(1 - s2) : std::cos(r);
  return {std::atan2(std::fabs(s), c) * kDegreesPerRadian, s < 0};
}

RayFrame TracedRayFrame(const double (&k)[3], double normalZ) {
  std::array<double, kDataBlockSlots> block{};
  FillBlock(block.data(), k, normalZ, 0, 1.0, "");
  CallState call;
  BeginScatterCall(block.data(), call);
  return call.ray;
}

namespace {

// Values and weights, sorted and merged, cut into bins of about `binMass`
// each that meet halfway between neighbouring values.
void MakeBins(std::vector<std::pair<double, double>>& atoms, double binMass, AzimuthBins& bins) {
  std::sort(atoms.begin(), atoms.end());
  bins.edges.clear();
  bins.masses.clear();
  double total = 0;
  for (const auto& a : atoms) total += a.second;
  bins.share = total;
  if (atoms.empty() || !(total > 0)) {
    bins.masses.push_back(0);
    return;
  }
  double inBin = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    inBin += atoms[i].second;
    const bool last = i + 1 == atoms.size();
    if (!last && atoms[i + 1].first - atoms[i].first < kSameValue) continue;  // the same value
    if (!last && inBin >= binMass * total) {
      bins.edges.push_back(0.5 * (atoms[i].first + atoms[i + 1].first));
      bins.masses.push_back(inBin / total);
      inBin = 0;
    }
  }
  bins.masses.push_back(inBin / total);
  bins.index = BinIndex(bins.edges);
  bins.keys = AzimuthKeyBins(bins.edges);
}

}  // namespace

std::size_t AzimuthBins::BinOf(double azimuth) const { return index.BinOf(edges, azimuth); }

double NormalisedAzimuth(double degrees) { return OnTurn(std::fmod(degrees, kFullTurn)); }

std::size_t DirectionExpectation::AngleBinOf(double angle) const { return angleIndex.BinOf(angleEdges, angle); }

double DirectionExpectation::AngleQuantile(double fraction) const {
  double sum = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    sum += angleMasses[i];
    // A whole-number share may land a rounding short of its bin.
    if (sum >= fraction - 1e-12) return angles[i];
  }
  return angles.empty() ? NAN : angles.back();
}

double DirectionExpectation::AngleCdf(double angle) const {
  double sum = 0;
  for (std::size_t i = 0; i < angles.size() && angles[i] <= angle; ++i) sum += angleMasses[i];
  return sum;
}

namespace {

// A table among the neighbours that exists, as the bands read it.
struct Source {
  int position;
  double pairWeight = 0;  // of each accepted pair of draws, within the accepted rays
};

// The pairs of draws (polar, azimuth) of one table by fate, out of 32767^2.
struct TablePairs {
  double finite = 0, accepted = 0, drawnAgain = 0;
};

// Every polar draw of the table at `position`: the angles it gives, each an
// atom of source `source` that weighs the azimuth draws it accepts, and the
// pairs of draws by fate.
TablePairs JudgeTableDraws(const ScatterTableSet& set, int position, int source, const Incidence& incidence,
                           const RayFrame& ray, std::vector<AngleAtom>& atoms) {
  double finite[kAzimuthRowCount];  // FiniteShare of each row, -1 until needed
  std::fill(std::begin(finite), std::end(finite), -1.0);
  TablePairs pairs;
  ForEachPolarDraw(set.polar[position], [&](int, double theta) {
    const int row = AzimuthRowFor(theta);
    if (row < 0) return;  // the sampler restarts on this angle
    double& f = finite[row];
    if (f < 0) f = FiniteShare(set.azimuth[position][row]);
    if (f == 0) return;
    pairs.finite += f * kDrawValues;
    DrawFates fates = JudgeAzimuthDraws(theta, set.azimuth[position][row], incidence, ray);
    pairs.drawnAgain += fates.drawnAgain;
    if (fates.accepted == 0) return;  // every candidate of this angle restarts or is drawn again
    pairs.accepted += fates.accepted;
    const ObservedScatter o = ObservedAngle(theta);
    atoms.push_back({o.angle, static_cast<double>(fates.accepted), source, row, o.turned, std::move(fates.refused)});
  });
  return pairs;
}

// The chances of a call that picks the table. An attempt is accepted with
// the chance `taken`, draws again (t2 > 1) with `again` and restarts
// otherwise; of the attempts a restart counts, `success` are accepted, and
// a call has kMaxRestarts + 1 of them.
void SetChances(const TablePairs& p, NeighbourExpectation& n) {
  const double pairs = static_cast<double>(kDrawValues) * kDrawValues;
  const double taken = p.accepted / pairs * kNonzeroDraws;
  const double again = p.drawnAgain / pairs * kNonzeroDraws;
  const double success = taken / (1 - again);
  n.badDraws = 1 - p.finite / pairs;
  n.belowSurface = (p.finite - p.accepted) / pairs;
  n.acceptance = -std::expm1(static_cast<double>(kMaxRestarts + 1) * std::log1p(-success));
}

// Each neighbour of weight above 0, what a call that picks it gives, and
// for those that exist their angles, weighed within all calls.
void ExpectNeighbours(const ScatterTableSet& set, const IncidenceCell& cell, const RayFrame& ray,
                      DirectionExpectation& e, std::vector<Source>& sources, std::vector<AngleAtom>& atoms) {
  for (const Neighbour& nb : cell.neighbours) {
    if (!(nb.weight > 0)) continue;
    NeighbourExpectation n;
    n.number = nb.number;
    n.weight = nb.weight;
    n.exists = nb.exists;
    if (!nb.exists) {
      e.refusedByChoiceShare += nb.weight;
      e.neighbours.push_back(n);
      continue;
    }
    Source source{TablePosition(nb.number)};
    const std::size_t first = atoms.size();
    const TablePairs pairs =
        JudgeTableDraws(set, source.position, static_cast<int>(sources.size()), cell.incidence, ray, atoms);
    SetChances(pairs, n);
    e.acceptedShare += nb.weight * n.acceptance;
    e.refusedBySamplerShare += nb.weight * (1 - n.acceptance);
    // Within the table every accepted pair of draws is as likely as any
    // other: an angle weighs as many of them as it accepts.
    if (pairs.accepted > 0) source.pairWeight = nb.weight * n.acceptance / pairs.accepted;
    for (std::size_t a = first; a < atoms.size(); ++a) atoms[a].mass *= source.pairWeight;
    e.neighbours.push_back(n);
    sources.push_back(source);
  }
}

// The azimuths of one band come in components, one for each (band, source,
// row, turned): the angles it holds, each of which accepts every azimuth
// draw of the row but those in its refused runs, kept as steps of the count
// along j.
struct Component {
  int angles = 0;
  std::vector<std::pair<int, int>> steps;  // (j, change of the count from j on)
};
using Components = std::map<std::tuple<int, int, int, bool>, Component>;

// The angle bins from the atoms, sorted here by angle, and the components
// of each band's azimuth.
Components BinAngles(std::vector<AngleAtom>& atoms, DirectionExpectation& e) {
  std::sort(atoms.begin(), atoms.end(), [](const AngleAtom& x, const AngleAtom& y) { return x.angle < y.angle; });
  Components components;
  for (const AngleAtom& a : atoms) {
    if (e.angles.empty() || a.angle - e.angles.back() >= kSameValue) {
      if (!e.angles.empty()) e.angleEdges.push_back(0.5 * (e.angles.back() + a.angle));
      e.angles.push_back(a.angle);
      e.angleMasses.push_back(0);
      e.angleBand.push_back(static_cast<signed char>(a.angle < kAxisAngle ? -1 : AzimuthRowFor(a.angle)));
    }
    e.angleMasses.back() += a.mass;
    const int band = e.angleBand.back();
    if (band < 0) continue;
    Component& c = components[{band, a.source, a.row, a.turned}];
    ++c.angles;
    for (const DrawRun& r : a.refused) {
      c.steps.emplace_back(r.first, -1);
      c.steps.emplace_back(r.last + 1, +1);
    }
  }
  // Band r starts at the first bin of band r or above (past the last bin
  // for a band no angle reaches).
  e.firstBinOfBand.fill(std::numeric_limits<std::uint32_t>::max());
  std::size_t bin = 0;
  for (int r = 0; r < kAzimuthRowCount; ++r) {
    while (bin < e.angleBand.size() && e.angleBand[bin] < r) ++bin;
    e.firstBinOfBand[static_cast<std::size_t>(r)] = static_cast<std::uint32_t>(bin);
  }
  return components;
}

// Every ray off the axis, pooled into fixed bins of 0.1 degrees shifted by
// half a bin, so that round azimuths lie inside one.
void MakePooledBins(AzimuthBins& pooled) {
  const int pooledBins = static_cast<int>(std::lround(kFullTurn / kPooledBinWidth));
  for (int k = 0; k < pooledBins; ++k) pooled.edges.push_back((k + 0.5) * kPooledBinWidth);
  pooled.index = BinIndex(pooled.edges);
  pooled.keys = AzimuthKeyBins(pooled.edges);
  pooled.masses.assign(pooled.edges.size() + 1, 0.0);
}

// The azimuth of every accepted draw in one band, with its weight: how many
// of a component's angles accept draw j, counted exactly.
std::vector<std::pair<double, double>> BandAzimuths(int band, const Components& components,
                                                    const std::vector<Source>& sources, const ScatterTableSet& set) {
  std::vector<std::pair<double, double>> azimuths;
  for (auto it = components.lower_bound({band, -1, -1, false}); it != components.end() && std::get<0>(it->first) == band;
       ++it) {
    const auto [b, s, row, turned] = it->first;
    const Source& source = sources[static_cast<std::size_t>(s)];
    std::vector<std::pair<int, int>> steps = it->second.steps;
    std::sort(steps.begin(), steps.end());
    auto step = steps.begin();
    int accepting = it->second.angles;
    ForEachAzimuthDraw(set.azimuth[source.position][row], [&](int j, double phi) {
      for (; step != steps.end() && step->first == j; ++step) accepting += step->second;
      if (accepting == 0 || !std::isfinite(phi)) return;
      azimuths.emplace_back(NormalisedAzimuth(turned ? phi + 180 : phi), source.pairWeight * accepting);
    });
  }
  return azimuths;
}

// Each band's azimuth bins, and its share of the pooled bins in `pooled`
// (left empty for a band with no rays).
void BuildBand(int band, const Components& components, const std::vector<Source>& sources,
               const ScatterTableSet& set, DirectionExpectation& e, std::vector<double>& pooled) {
  std::vector<std::pair<double, double>> azimuths = BandAzimuths(band, components, sources, set);
  if (!azimuths.empty()) {
    pooled.assign(e.pooled.masses.size(), 0.0);
    for (const auto& [phi, mass] : azimuths) pooled[e.pooled.BinOf(phi)] += mass;
  }
  MakeBins(azimuths, 1.0 / kAzimuthBinsPerBand, e.bands[static_cast<std::size_t>(band)]);
}

// The bands, independent of each other, built on several threads; then the
// pooled bins from all of them.
void BuildBands(const Components& components, const std::vector<Source>& sources, const ScatterTableSet& set,
                unsigned threads, DirectionExpectation& e) {
  MakePooledBins(e.pooled);
  std::array<std::vector<double>, kAzimuthRowCount> pooledOfBand;
  std::atomic<int> nextBand{0};
  RunWorkers(std::max(1u, threads), [&](unsigned) {
    for (int band = nextBand++; band < kAzimuthRowCount; band = nextBand++) {
      BuildBand(band, components, sources, set, e, pooledOfBand[static_cast<std::size_t>(band)]);
    }
  });
  for (const std::vector<double>& pooled : pooledOfBand) {
    for (std::size_t i = 0; i < pooled.size(); ++i) e.pooled.masses[i] += pooled[i];
  }
  const double pooledTotal = std::accumulate(e.pooled.masses.begin(), e.pooled.masses.end(), 0.0);
  e.pooled.share = pooledTotal;
  if (pooledTotal > 0) {
    for (double& m : e.pooled.masses) m /= pooledTotal;
  }
}

}  // namespace

DirectionExpectation ExpectDirections(const ScatterTableSet& set, const IncidenceCell& cell, const RayFrame& ray,
                                      unsigned threads) {
  DirectionExpectation e;
  if (!cell.onGrid) return e;
  std::vector<Source> sources;
  std::vector<AngleAtom> atoms;
  ExpectNeighbours(set, cell, ray, e, sources, atoms);
  // Every call refused (no table, or no candidate on the normal's side): no
  // direction to expect.
  if (!(e.acceptedShare > 0)) return e;
  for (AngleAtom& a : atoms) a.mass /= e.acceptedShare;
  for (Source& s : sources) s.pairWeight /= e.acceptedShare;
  const Components components = BinAngles(atoms, e);
  e.angleIndex = BinIndex(e.angleEdges);
  e.angleKeys = ScatterAngleKeyBins(e.angleEdges);
  BuildBands(components, sources, set, threads, e);
  return e;
}

DirectionFrame::DirectionFrame(const double (&k)[3], const Incidence& incidence)
    : axes_(AxesOf(MakeRayFrame(k[0], k[1], k[2], 0, 0, 1))), incidence_(incidence) {}

double DirectionFrame::Angle(const double (&d)[3]) const { return AngleBetween(axes_.k, Direction{d[0], d[1], d[2]}); }

double DirectionFrame::AngleKey(const double (&d)[3]) const {
  return ScatterAngleKey(axes_.k, Direction{d[0], d[1], d[2]});
}

double DirectionFrame::Azimuth(const double (&d)[3]) const {
  return TableAzimuthOf(axes_, incidence_, Direction{d[0], d[1], d[2]});
}

double DirectionFrame::AzimuthKey(const double (&d)[3]) const {
  // The parts TableAzimuthOf takes the arctangent of, formed as it forms them.
  double a = 0, b = 0;
  TransverseParts(axes_, Direction{d[0], d[1], d[2]}, a, b);
  return tool::AzimuthKey(b * incidence_.sm, -(a * incidence_.sl));
}

}  // namespace tqln::tool
