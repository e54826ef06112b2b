// The tool's analyses of a set from Python: the exact drawn distribution at
// an incidence, the implied BSDF curves show draws (and show's picture),
// trace's verdict with its figures and picture, and diff of two sets. Each works on the library's own code over
// the set's arrays, refused as the commands refuse a set check finds errors
// in.
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "host/PluginCopy.h"
#include "tools/python/src/Arrays.h"
#include "tools/python/src/Bindings.h"
#include "tools/tqln7316/analysis/DrawnDistribution.h"
#include "tools/tqln7316/analysis/Expectation.h"
#include "tools/tqln7316/analysis/RayArguments.h"
#include "tools/tqln7316/analysis/ImpliedBsdf.h"
#include "tools/tqln7316/analysis/SetDifference.h"
#include "tools/tqln7316/analysis/TableChecks.h"
#include "tools/tqln7316/analysis/TableMixture.h"
#include "tools/tqln7316/figures/FigureMarks.h"
#include "tools/tqln7316/figures/ShowPicture.h"
#include "tools/tqln7316/figures/TracePicture.h"
#include "tools/tqln7316/tracing/Trace.h"
#include "tools/tqln7316/tracing/TraceRun.h"
#include "tools/tqln7316/tracing/TraceStatistics.h"
#include "tools/tqln7316/synthesis/ModelOptions.h"
#include "tools/tqln7316/synthesis/SourceComparison.h"

namespace tqln::python {
namespace {

using tool::DirectionExpectation;

constexpr double kQuantileLevels[] = {0.01, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95, 0.99, 1.0};

// The way in for each analysis that takes a set as arrays. The length is checked before the
// entries are indexed, and their order is fixed as polar, scalar, azimuth. ContentsOf copies the
// numbers out of numpy, so the result can be used without the GIL. The name tells the sets apart,
// as Diff needs with two of them.
tool::CheckedTables TablesOf(const py::tuple& arrays, const std::string& name) {
  if (arrays.size() != 3) throw py::value_error("A set is given as its arrays (polar, scalar, azimuth).");
  return tool::CheckedTablesOf(ContentsOf(arrays[0], arrays[1], arrays[2]), name);
}

// Turns the text into the z component the analyses take; text ParseNormal does not accept becomes
// a ValueError that quotes it.
double NormalOf(const std::string& normal) {
  double z = 1;
  if (!tool::ParseNormal(normal, z)) throw py::value_error("normal is \"+z\" or \"-z\", not \"" + normal + "\".");
  return z;
}

// Called before sets are copied or loaded, so that a bad angle is refused at once and does not
// reach the direction and cell arithmetic.
void RefuseNonIncidence(double thetaDeg, double phiDeg) {
  if (!tool::IsIncidence(thetaDeg, phiDeg)) {
    throw py::value_error(fmt::format("The incidence is two finite numbers (theta, phi) in degrees, theta from 0 to 180 "
                                      "and phi from -360 to 360, not ({}, {}).",
                                      thetaDeg, phiDeg));
  }
}

// Copies the values, so the array outlives the vector it came from. An empty vector gives an array
// of length 0.
py::array_t<double> ArrayOf(const std::vector<double>& values) {
  auto array = NewArray<double>({static_cast<py::ssize_t>(values.size())});
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// One dict per neighbour, in the order of e.neighbours. TraceDict relies on that order when it
// adds the tallies to these dicts by index.
py::list NeighboursOf(const DirectionExpectation& e) {
  py::list neighbours;
  for (const tool::NeighbourExpectation& nb : e.neighbours) {
    py::dict d;
    d["table"] = nb.number;
    d["weight"] = nb.weight;
    d["exists"] = nb.exists;
    d["acceptance"] = nb.acceptance;
    d["bad_draws"] = nb.badDraws;
    d["below_surface"] = nb.belowSurface;
    neighbours.append(d);
  }
  return neighbours;
}

// The scatter angle of the accepted rays at the incidence, exactly: each
// angle the tables can give with its share, from the four neighbours' draws,
// the tilt and the side test.
py::dict DrawnAt(const py::tuple& arrays, double thetaDeg, double phiDeg, const std::string& normal, int threads) {
  // The arguments that cost nothing to check come first, before the set is copied and checked.
  RefuseNonIncidence(thetaDeg, phiDeg);
  const double normalZ = NormalOf(normal);
  const tool::CheckedTables tables = TablesOf(arrays, "the set");
  // The angles become a direction, the direction picks the cell of table nodes, and the cell with
  // the ray's frame gives the expectation.
  double k[3];
  tool::IncidenceDirection(thetaDeg, phiDeg, k);
  const tool::IncidenceCell cell = tool::CellOf(k[0], k[1], k[2]);
  DirectionExpectation e;
  {
    // No Python object is touched in this scope, so other Python threads can run meanwhile.
    // ThreadsOf may still throw here: py::value_error is an ordinary C++ exception, and unwinding
    // takes the GIL back before pybind11 turns it into a Python error.
    py::gil_scoped_release release;
    e = tool::ExpectDirections(*tables.set, cell, tool::TracedRayFrame(k, normalZ), ThreadsOf(threads));
  }
  tool::DrawnDistribution drawn;
  drawn.values = e.angles;
  drawn.weights = e.angleMasses;
  py::dict d;
  d["angles"] = ArrayOf(e.angles);
  d["weights"] = ArrayOf(e.angleMasses);
  // Without a single angle there is nothing to average, so mean and rms are given as NaN while the
  // shares below are still reported.
  d["mean"] = drawn.values.empty() ? NAN : tool::DrawnMean(drawn);
  d["rms"] = drawn.values.empty() ? NAN : tool::DrawnRms(drawn);
  d["accepted_share"] = e.acceptedShare;
  d["refused_by_choice_share"] = e.refusedByChoiceShare;
  d["refused_by_sampler_share"] = e.refusedBySamplerShare;
  d["on_grid"] = cell.onGrid;
  d["folded_azimuth"] = cell.incidence.azimuth;
  d["neighbours"] = NeighboursOf(e);
  return d;
}

// Splits the points into two arrays of equal length, where the same index in both is the same
// point.
py::dict CurveOf(const std::vector<tool::BsdfPoint>& points) {
  std::vector<double> rho, bsdf;
  for (const tool::BsdfPoint& p : points) {
    rho.push_back(p.rho);
    bsdf.push_back(p.bsdf);
  }
  py::dict d;
  d["rho"] = ArrayOf(rho);
  d["bsdf"] = ArrayOf(bsdf);
  return d;
}

// The copy runs straight through the density, which must therefore lie row by row and hold no more
// than kAzimuthRowCount times kAzimuthMapBins values, the size of the new array.
py::array_t<double> MapOf(const tool::AzimuthMap& map) {
  auto array = NewArray<double>({kAzimuthRowCount, tool::kAzimuthMapBins});
  std::copy(map.density.begin(), map.density.end(), array.mutable_data());
  return array;
}

// The principal cuts along x and y and how much they differ.
void AddCuts(py::dict& d, const std::array<std::vector<tool::BsdfPoint>, tool::kCutCount>& cuts, double difference) {
  // A list in the order of the cuts array, each entry a dict of rho and bsdf like the table's own
  // curve.
  py::list both;
  for (const std::vector<tool::BsdfPoint>& cut : cuts) both.append(CurveOf(cut));
  d["cuts"] = both;
  d["cut_difference"] = difference;
}

// The view show works out: the tables of a polar node, or the neighbours of
// an incidence and their blend.
tool::ShowView WorkedOutView(const py::tuple& arrays, int table, const std::optional<std::pair<double, double>>& incidence,
                             const std::string& normal) {
  const double normalZ = NormalOf(normal);
  if (incidence) RefuseNonIncidence(incidence->first, incidence->second);
  // An incidence takes precedence over the table below, yet a table other than 0 must be a valid
  // number even then. 0 passes this check with or without an incidence.
  if (table != 0 && !IsTableNumber(table)) throw py::value_error(std::to_string(table) + " is not a table number.");
  tool::ShowView view = incidence ? tool::IncidenceView(incidence->first, incidence->second, normalZ) : tool::NodeView(table, normalZ);
  const tool::CheckedTables tables = TablesOf(arrays, "the set");
  // From here on only C++ data is used: the tables are a copy, and the view holds no Python
  // object. The blend comes second because it is made from the neighbours' tables, which must be
  // worked out first.
  py::gil_scoped_release release;
  tool::WorkOutTables(view, tables);
  if (view.blend) tool::WorkOutBlend(view);
  return view;
}

// What show draws and prints: the curves of each table, its drawn scatter
// angles, azimuth map and cuts, and for an incidence their blend.
py::dict ImpliedBsdf(const py::tuple& arrays, int table, const std::optional<std::pair<double, double>>& incidence,
                     const std::string& normal) {
  const tool::ShowView view = WorkedOutView(arrays, table, incidence, normal);
  py::list shown;
  for (const tool::ShownTable& t : view.tables) {
    // The table's dict starts as its curve, with rho and bsdf, and the other figures are added
    // beside them.
    py::dict d = CurveOf(t.curve);
    d["table"] = t.number;
    d["weight"] = t.weight;
    d["scalar"] = t.scalar;
    d["mean_theta_deg"] = tool::DrawnMean(t.polar);
    d["rms_theta_deg"] = tool::DrawnRms(t.polar);
    d["row50_share"] = t.light.row50;
    d["accepted_share"] = t.light.accepted;
    d["redrawn_share"] = t.light.redrawn;
    d["polar_angles"] = ArrayOf(t.polar.values);
    d["polar_weights"] = ArrayOf(t.polar.weights);
    d["azimuth_map"] = MapOf(t.azimuth);
    AddCuts(d, t.cuts, t.cutDifference);
    shown.append(d);
  }
  py::dict result;
  result["tables"] = shown;
  result["per_unit_scatter"] = view.perUnitScatter;
  // The key "blend" is there in both cases, as a dict or None, so a caller can test it. The share
  // refused and the cell come only with a blend, and "highlighted" only without one.
  if (view.blend) {
    py::dict blend = CurveOf(view.blendCurve);
    blend["scalar"] = view.blendScalar;
    blend["row50_share"] = view.blendRow50;
    blend["accepted_share"] = view.blendAccepted;
    blend["azimuth_map"] = MapOf(view.blendAzimuth);
    AddCuts(blend, view.blendCuts, view.blendCutDifference);
    result["blend"] = blend;
    result["refused_share"] = view.refusedShare;
    result["cell"] = py::dict(py::arg("base") = view.cell.base, py::arg("fp") = view.cell.fp, py::arg("fa") = view.cell.fa);
  } else {
    result["blend"] = py::none();
    result["highlighted"] = view.highlighted;
  }
  return result;
}

// show's picture of the view, as SVG.
std::string ShowSvg(const py::tuple& arrays, int table, const std::optional<std::pair<double, double>>& incidence,
                    const std::string& normal, const std::string& name) {
  // Works the view out afresh from the arrays and shares nothing with an earlier ImpliedBsdf call.
  // The normal is also passed on as text, for the picture.
  const tool::ShowView view = WorkedOutView(arrays, table, incidence, normal);
  return tool::SvgPictureText(tool::ShowPicture(view, name, normal).Marks());
}

py::dict TestDict(const tool::TestResult& t) {
  py::dict d;
  d["key"] = t.key;
  d["name"] = t.name;
  d["method"] = t.method;
  d["rays"] = t.rays;
  d["statistic"] = t.statistic;
  d["expected"] = t.expected;
  d["p"] = t.pValue;
  d["passed"] = t.passed;
  // A negative band means the test belongs to none, and becomes None. Both branches are wrapped in
  // py::object because the conditional needs one common type.
  d["band"] = t.band >= 0 ? py::object(py::int_(t.band)) : py::object(py::none());
  return d;
}

// The comparison as CompareWithSource gives it: the figures for the tables and those for the
// traced rays keep separate keys, so that the two can be read side by side.
py::dict SourceDict(const tool::SourceComparison& c) {
  py::dict d;
  d["model"] = c.model;
  d["tables_ks"] = c.tablesDistance;
  d["tables_mean_ratio"] = c.tablesMeanRatio;
  d["tables_rms_ratio"] = c.tablesRmsRatio;
  d["rays"] = c.rays;
  d["rays_ks"] = c.raysDistance;
  d["rays_mean_ratio"] = c.raysMeanRatio;
  d["rays_rms_ratio"] = c.raysRmsRatio;
  return d;
}

// What a trace found, as the command's JSON gives it, with what its
// picture shows: the directions' cells and window, the scatter angle's
// curves, and the picture itself as SVG.
py::dict TraceDict(const tool::TraceResult& r, const std::optional<tool::SourceComparison>& source) {
  // These are references into r, which the caller keeps alive for the whole call; everything put
  // into the dict is converted or copied.
  const tool::TraceVerdict& v = r.verdict;
  const tool::TraceCounts& counts = r.counts;
  const tool::IncidenceCell& cell = r.cell;
  const DirectionExpectation& e = r.expectation;
  const tool::TraceTallies& tallies = r.tallies;
  py::dict d;
  d["passed"] = v.passed;
  d["headline"] = v.headline;
  d["reasons"] = v.reasons;
  py::list tests;
  for (const tool::TestResult& t : v.tests) tests.append(TestDict(t));
  d["tests"] = tests;
  d["family_level"] = v.familyLevel;
  d["test_level"] = v.testLevel;
  d["angle_typical"] = v.angleTypical;
  d["angle_bound"] = v.angleBound;
  d["assumes_independent_seeds"] = v.assumesIndependentSeeds;
  d["seeds_note"] = v.seedsNote;
  d["served_badly"] = v.servedBadly;
  d["rays"] = counts.rays;
  d["seconds"] = counts.seconds;
  d["accepted"] = counts.accepted;
  d["refused_by_choice"] = counts.refusedByChoice;
  d["refused_by_sampler"] = counts.refusedBySampler;
  d["on_grid"] = cell.onGrid;
  d["folded_azimuth"] = cell.incidence.azimuth;
  py::list neighbours = NeighboursOf(e);
  // The tallies are kept by neighbour index, so entry i here must be the neighbour that
  // e.neighbours[i] describes. The keys "picked" and "accepted" add the counts seen to the
  // expected figures NeighboursOf has written.
  for (std::size_t i = 0; i < e.neighbours.size(); ++i) {
    neighbours[i]["picked"] = tallies.picked[i];
    neighbours[i]["accepted"] = tallies.accepted[i];
  }
  d["neighbours"] = neighbours;
  py::list quantiles;
  // With no ray binned there is no observed quantile to give, and the list stays empty.
  if (tallies.Binned() > 0) {
    for (const double level : kQuantileLevels) {
      quantiles.append(py::dict(py::arg("fraction") = level, py::arg("observed") = tallies.AngleQuantile(e, level),
                                py::arg("expected") = e.AngleQuantile(level)));
    }
  }
  d["angle_quantiles"] = quantiles;
  d["source"] = source ? py::object(SourceDict(*source)) : py::object(py::none());
  // What the picture shows, and the picture itself as SVG.
  const int cells = r.window.cells;
  // A square array of cells by cells. The tallied picture is copied through in its own order and
  // must not hold more than cells times cells values.
  auto picture = NewArray<double>({cells, cells});
  std::copy(tallies.picture.begin(), tallies.picture.end(), picture.mutable_data());
  d["directions"] = picture;
  d["window"] = py::make_tuple(r.window.x0, r.window.y0, r.window.width);
  d["incoming"] = py::make_tuple(r.k[0], r.k[1], r.k[2]);
  // Null when no source model was given. The pointer looks into the caller's optional, so it holds
  // only as long as source does, which covers both uses below.
  const tool::SourceComparison* compared = source ? &*source : nullptr;
  const tool::TraceAngleCurves curves = tool::AngleCurvesOf(r, compared);
  py::dict angles;
  angles["angle"] = ArrayOf(curves.angle);
  angles["observed"] = ArrayOf(curves.observed);
  angles["expected"] = ArrayOf(curves.expected);
  // None rather than an empty array when there is no source, so that a missing curve can't be
  // mistaken for one without points.
  angles["source"] = source ? py::object(ArrayOf(curves.source)) : py::object(py::none());
  d["angle_curves"] = angles;
  d["svg"] = tool::SvgPictureText(tool::TracePicture(r, compared).Marks());
  return d;
}

// trace DIR: rays through a private copy of the plug-in (so that it loads
// this set), tallied and judged against the tables' exact expectation, and
// against the source model when one is given.
py::dict Trace(const std::string& dir, double thetaDeg, double phiDeg, long long rays, const std::string& seeds,
               std::uint32_t seed, const std::string& normal, int threads, const std::optional<std::string>& plugin,
               const std::optional<tool::ModelOptions>& model) {
  // The checks run from cheap to costly: plain arguments first, then the model, the table set and
  // the plug-in copy. A wrong argument is thus refused before a file is read.
  RefuseNonIncidence(thetaDeg, phiDeg);
  if (rays < 1 || rays > tool::kMaxTraceRays) throw py::value_error("rays is a count from 1 to 1e9.");
  // Must stay ahead of the choice of seed mode below, which takes every text other than
  // "sequential" as random.
  if (seeds != "random" && seeds != "sequential") throw py::value_error("seeds is \"random\" or \"sequential\".");
  tool::TraceSettings settings;
  settings.dir = dir;
  settings.thetaDeg = thetaDeg;
  settings.phiDeg = phiDeg;
  settings.normalZ = NormalOf(normal);
  settings.rays = rays;
  settings.seed = seed;
  settings.seeds = seeds == "sequential" ? tool::SeedMode::kSequential : tool::SeedMode::kRandom;
  settings.threads = ThreadsOf(threads);
  // A copy of its own, since ResolveModel works on the options in place and the argument is const.
  std::optional<tool::ModelOptions> source = model;
  if (source) tool::ResolveModel(*source);
  std::string error;
  // This reading of the set serves the expectation only; the plug-in is given the folder through
  // the settings and reads the set itself. A set that can't be loaded is raised as a RuntimeError
  // with the loader's reason.
  const auto tables = tool::LoadTableSet(dir, error);
  if (tables == nullptr) throw std::runtime_error(error);
  // Must outlive the trace below, which calls the scatter function that belongs to this copy.
  // Without a path from the caller the module's default plug-in is copied.
  const host::PluginCopy copy(plugin ? *plugin : DefaultPluginPath());

  // Worked out and traced without the GIL, then said.
  std::optional<tool::TraceResult> r;
  // Declared outside the scope below so that it is still there once the GIL is back; it stays
  // empty without a source model.
  std::optional<tool::SourceComparison> comparison;
  {
    py::gil_scoped_release release;
    // The order is fixed: the expectation fills in the direction and the cell, the frame is built
    // from those two, the trace adds its tallies and verdict to the same result, and the
    // comparison with the source reads expectation and tallies together.
    r.emplace(tool::ExpectTrace(settings, *tables, true));
    const tool::DirectionFrame frame(r->k, r->cell.incidence);
    tool::TraceAndJudge(copy.scatter(), frame, *r);
    if (source) comparison = tool::CompareWithSource(*source, thetaDeg, phiDeg, r->expectation, r->tallies);
  }
  // Builds Python objects, so it has to come after the scope that gave up the GIL.
  return TraceDict(*r, comparison);
}

// Where a figure exists for both sets it is a pair, A first and B second; the distances between
// the two are single numbers.
py::dict DifferenceDict(const tool::TableDifference& t) {
  py::dict d;
  d["table"] = t.number;
  d["same_bytes"] = t.sameBytes;
  d["theta_ks"] = t.thetaDistance;
  d["mean_theta_deg"] = py::make_tuple(t.meanA, t.meanB);
  d["rms_theta_deg"] = py::make_tuple(t.rmsA, t.rmsB);
  d["azimuth_distance"] = t.azimuthDistance;
  d["worst_band"] = t.worstBand;
  d["worst_band_ks"] = t.worstBandDistance;
  d["scalar"] = py::make_tuple(t.scalarA, t.scalarB);
  d["largest"] = t.Largest();
  return d;
}

// diff A B, as the command's JSON gives it.
py::dict Diff(const py::tuple& a, const py::tuple& b, double tolerance, int threads) {
  // Written as a negated range so that NaN is refused too: both comparisons are false for NaN,
  // whereas testing for below 0 or above 1 would let it through.
  if (!(tolerance >= 0 && tolerance <= 1)) throw py::value_error("tolerance is a number from 0 to 1.");
  const tool::CheckedTables ta = TablesOf(a, "set A"), tb = TablesOf(b, "set B");
  tool::SetDifferences d;
  {
    py::gil_scoped_release release;
    d = tool::CompareSets(*ta.set, *tb.set, tolerance, ThreadsOf(threads));
  }
  // "tables" holds the full figures in order of position, while "ranked" holds only table numbers,
  // in the order CompareSets ranked them.
  py::list tables, ranked;
  for (const tool::TableDifference& t : d.byPosition) tables.append(DifferenceDict(t));
  for (const tool::TableDifference& t : d.ranked) ranked.append(t.number);
  py::dict result;
  result["tables"] = tables;
  result["ranked"] = ranked;
  result["same_bytes"] = d.same;
  result["drawn_same"] = d.drawnSame;
  result["beyond_tolerance"] = d.beyond;
  // Rests on the count beyond the tolerance alone, not on the comparison of bytes or of what is
  // drawn, which have their own keys.
  result["differ"] = d.beyond > 0;
  result["tolerance"] = tolerance;
  return result;
}

}  // namespace

// No argument has a default here, so the Python side must pass each one, with None where an
// optional is left out. The conversions of optionals and pairs come from pybind11/stl.h, which has
// to stay included in this file.
void BindAnalyses(py::module_& m) {
  m.def("_drawn_distribution", &DrawnAt, py::arg("arrays"), py::arg("theta"), py::arg("phi"), py::arg("normal"),
        py::arg("threads"));
  m.def("_implied_bsdf", &ImpliedBsdf, py::arg("arrays"), py::arg("table"), py::arg("incidence"), py::arg("normal"));
  m.def("_show_svg", &ShowSvg, py::arg("arrays"), py::arg("table"), py::arg("incidence"), py::arg("normal"),
        py::arg("name"));
  m.def("_trace", &Trace, py::arg("directory"), py::arg("theta"), py::arg("phi"), py::arg("rays"), py::arg("seeds"),
        py::arg("seed"), py::arg("normal"), py::arg("threads"), py::arg("plugin"), py::arg("model"));
  m.def("_diff", &Diff, py::arg("a"), py::arg("b"), py::arg("tolerance"), py::arg("threads"));
}

}  // namespace tqln::python
