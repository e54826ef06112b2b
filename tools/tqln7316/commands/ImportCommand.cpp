#include "tools/tqln7316/commands/ImportCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/NodeFiguresReport.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/commands/SetManifest.h"
#include "host/LoadedPlugin.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/parallel/Workers.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ScatterFractionLine.h"
#include "tools/tqln7316/commands/ImportReport.h"
#include "tools/tqln7316/commands/JsonDocument.h"
#include "tools/tqln7316/text/Progress.h"
#include "tools/tqln7316/import/FitTrust.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
#include "tools/tqln7316/import/NodeIncidences.h"
#include "tools/tqln7316/import/Outliers.h"
#include "tools/tqln7316/import/TrustedIncidences.h"
#include "tools/tqln7316/tracing/ImportTrace.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool {
namespace {

using nlohmann::json;

// The most rays traced per measured incidence.
constexpr double kLargestImportRays = 1e8;

std::string Percent(double share) { return fmt::format("{:.2f} %", 100 * share); }

// "1 degree", "0.5 degrees".
std::string Degrees(double angle) { return fmt::format("{:.3g} {}", angle, angle == 1 ? "degree" : "degrees"); }

std::string FitText(const LobeFitResult& fit) {
  const ModelParameters& m = fit.model;
  std::string lobe = m.kind == ModelKind::kHarveyShack
                         ? fmt::format("Harvey-Shack b0 = {:.4g} /sr, l = {:.4g}, s = {:.3f}", m.b0, m.l, m.s)
                         : fmt::format("ABg A = {:.4g}, B = {:.4g}, g = {:.3f}", m.a, m.b, m.g);
  return fmt::format("{} plus a Lambertian floor of {:.3g} /sr; residual {:.2f} % rms in ln BSDF over {} samples", lobe,
                     FloorBsdf(m), 100 * fit.rmsLog, Grouped(fit.points));
}

// The node scalars blended as the table choice blends the tables at this
// incidence (bilinear in polar angle and folded azimuth): the scatter
// fraction that rays traced there stand for.
double BlendedTis(const std::vector<NodeTable>& nodes, double polarDeg, double foldedAzimuthDeg) {
  const double fp = std::min(polarDeg, kLastNodeAngle) / kPolarNodeStep, fa = foldedAzimuthDeg / kAzimuthNodeStep;
  const int i = std::min(static_cast<int>(fp), kPolarNodeCount - 1), j = std::min(static_cast<int>(fa), kAzimuthNodeCount - 1);
  const double tp = fp - i, ta = fa - j;
  auto at = [&](int a, int b) {
    a = std::min(a, kPolarNodeCount - 1);
    b = std::min(b, kAzimuthNodeCount - 1);
    return nodes[static_cast<std::size_t>(a * kAzimuthNodeCount + b)].figures.tis;
  };
  return (1 - tp) * ((1 - ta) * at(i, j) + ta * at(i, j + 1)) + tp * ((1 - ta) * at(i + 1, j) + ta * at(i + 1, j + 1));
}

// The measurement files read, and the instrument signature when one is
// given: what the fitted incidences point into, so it must outlive them.
struct Measurements {
  std::vector<MeasuredIncidence> incidences;
  std::vector<ReadRecord> records;  // what the reader understood of each file
  InstrumentSignature signature;
  bool hasSignature = false;
  SkippedIncidences skipped;  // incidences no node draws on
  OutlierCount dropped;       // outliers left out with --drop-outliers
};

SurfaceSettings SettingsOf(const ImportOptions& o) {
  SurfaceSettings settings;
  settings.side = o.side == "transmit" ? MeasuredSide::kTransmit : MeasuredSide::kReflect;
  settings.coreDeg = o.core;
  settings.fitKind = o.fit == "abg" ? ModelKind::kAbg : ModelKind::kHarveyShack;
  settings.fitOnly = o.fitOnly;
  return settings;
}

void ReadMeasurements(const ImportOptions& o, MeasuredSide side, Measurements& measured) {
  for (const std::string& file : o.files) {
    MeasurementRead read = ReadMeasurement(file, o.layout, o.read);
    for (auto& m : read.incidences) measured.incidences.push_back(std::move(m));
    measured.records.push_back(std::move(read.record));
  }
  if (!o.signature.empty()) {
    measured.signature = MakeSignature(ReadMeasurementFile(o.signature, o.layout, o.read), side);
    measured.hasSignature = true;
  }
}

// The measured surface, from the files read into `measured`. A file that
// can't be read or trusted is an error of the input (exit 2); anything else
// that stops the fit, a failure.
MeasuredSurface ReadSurface(const ImportOptions& o, const SurfaceSettings& settings, unsigned threads,
                            Measurements& measured) {
  try {
    ReadMeasurements(o, settings.side, measured);
    const LeftOut left = PrepareIncidences(measured.incidences, settings.side,
                                           {o.azimuthConvention == "detector", o.dropOutliers});
    measured.skipped = left.skipped;
    measured.dropped = left.dropped;
    SurfaceSettings fitted = settings;
    if (measured.hasSignature) fitted.signature = &measured.signature;
    std::atomic<long long> done{0};
    ProgressBar bar(static_cast<long long>(measured.incidences.size()), done, "fitting", ProgressOnStandardError());
    return MeasuredSurface(FitTrustedIncidences(measured.incidences, fitted, threads, measured.records, &done));
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string("error: ") + e.what());
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("error: out of memory reading and fitting the measurements; import fewer incidences or "
                             "use fewer --threads");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("error: ") + e.what());
  }
}

// What the set is made from, for its manifest: the files as read.
ManifestSource ImportSource(const ImportOptions& o) {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const std::string& file : o.files) paths.emplace_back(file, "measurement");
  if (!o.signature.empty()) paths.emplace_back(o.signature, "signature");
  return {"import", o.commandLine, nullptr, HashedInputs(paths)};
}

// `import file.csv outdir`: a measurement file where DIR goes, and last a
// folder (or a name that is none yet) where the files go.
void RefuseSwappedArguments(const ImportOptions& o) {
  static const char* const kMeasurementSuffixes[] = {".txt", ".csv", ".tsv", ".dat", ".astm"};
  auto measurementName = [](const std::filesystem::path& p) {
    std::string suffix = p.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(std::begin(kMeasurementSuffixes), std::end(kMeasurementSuffixes), suffix) !=
           std::end(kMeasurementSuffixes);
  };
  std::error_code ec;
  const std::filesystem::path dir(o.dir), last(o.files.back());
  const bool dirIsMeasurement = std::filesystem::is_regular_file(dir, ec) || measurementName(dir);
  const bool lastIsFolder =
      std::filesystem::is_directory(last, ec) || (!std::filesystem::exists(last, ec) && !measurementName(last));
  if (dirIsMeasurement && lastIsFolder) {
    throw std::invalid_argument(fmt::format("error: {} looks like a measurement file and {} like a folder: DIR comes "
                                            "first, then the files (tqln7316 import {} {}{})",
                                            o.dir, o.files.back(), o.files.back(), o.dir,
                                            o.files.size() > 1 ? " ..." : ""));
  }
}

// What the reader understood of each file, for the user to check, and what
// was left out of the fit.
void PrintRead(const Measurements& measured, std::ostream& out) {
  for (const ReadRecord& record : measured.records) {
    out << "Read " << record.file << ":\n";
    for (const std::string& line : DescribeRead(record)) out << "  " << line << "\n";
  }
  for (const std::string& line : {DescribeSkipped(measured.skipped), DescribeDropped(measured.dropped)}) {
    if (!line.empty()) out << line << "\n";
  }
}

long long SamplesRead(const MeasuredIncidence& m) { return static_cast<long long>(m.samples.size()) + m.SkippedCount(); }

// The reasons samples were skipped, with their counts, in a phrase.
std::string SkippedReasons(const MeasuredIncidence& m) {
  std::string reasons;
  for (const auto& [reason, count] : m.skipped) reasons += fmt::format("{}{} {}", reasons.empty() ? "" : "; ", Grouped(count), reason);
  return reasons.empty() ? "-" : reasons;
}

// The samples of every incidence, a line each: how many were read, used and
// left out, and why.
void PrintSampleTable(const MeasuredSurface& surface, std::ostream& out) {
  out << fmt::format("Samples per incidence:\n  {:>7} {:>7} {:>9} {:>9} {:>9} {:>10} {:>9}  {}\n", "theta_i", "phi_i", "read",
                     "used", "skipped", "other side", "in core", "skipped for");
  for (const IncidenceFunction& f : surface.Incidences()) {
    const MeasuredIncidence& m = *f.source;
    out << fmt::format("  {:>7g} {:>7g} {:>9} {:>9} {:>9} {:>10} {:>9}  {}\n", f.thetaI, f.phiI, Grouped(SamplesRead(m)),
                       Grouped(f.used), Grouped(m.SkippedCount()), Grouped(f.otherSide), Grouped(f.inCore),
                       SkippedReasons(m));
  }
}

void PrintWritten(const MeasuredSurface& surface, const SurfaceSettings& settings, const TableSetOutput& set,
                  std::ostream& out) {
  out << fmt::format("Wrote 35 tables from {} to {}.\n", Count(static_cast<long long>(surface.Incidences().size()),
                                                              "measured incidence", "measured incidences"),
                     set.folder().string());
  for (const std::string& note : surface.Notes()) out << "Note: " << note << "\n";
  if (settings.side == MeasuredSide::kTransmit) {
    out << "Note: transmission is taken about the straight-through ray. The host passes its transmitted specular "
           "direction, which is that ray only with the same medium on both sides (a plate measured in air).\n";
  }
}

// The grid's steps at the peak against the lobe's width, in a phrase.
std::string SamplingText(const IncidenceFunction& f) {
  return fmt::format("the samples step {:.3g} degrees in theta_s and {:.3g} across at the peak, the lobe is {:.3g} degrees "
                     "wide at half height",
                     f.peakThetaStepDeg, f.peakAcrossStepDeg, LobeWidthDeg(f.fit.model));
}

// How far the two bridgings lie apart, as a share of the set's TIS.
double BridgingSpread(const IncidenceFunction& f) { return std::fabs(f.tisLinear - f.tisLog) / f.tis; }

// What an incidence's figures should not be trusted for, a sentence each.
std::vector<std::string> IncidenceWarnings(const IncidenceFunction& f, const MeasuredSurface& surface) {
  std::vector<std::string> warnings;
  const std::vector<std::string> degenerate = DegenerateFitReasons(f);
  if (!degenerate.empty()) {
    std::string reasons;
    for (const std::string& r : degenerate) reasons += (reasons.empty() ? "" : ", ") + r;
    warnings.push_back(fmt::format("the fit is degenerate ({}): no sample pins it down, and it fills {} of the light",
                                   reasons, Percent(f.fitShare)));
  }
  if (BridgingDiffers(f)) {
    const double width = LobeWidthDeg(f.fit.model);
    warnings.push_back(fmt::format(
        "{}: the TIS rests on how the gaps between samples are bridged, {:.5g} joined linearly and {:.5g} "
        "logarithmically, {:.0f} % apart (more than {:.0f} %); take the scalar as uncertain by that much",
        std::max(f.peakThetaStepDeg, f.peakAcrossStepDeg) > width ? "the sampling does not resolve the lobe (" + SamplingText(f) + ")"
                                                                  : std::string("the samples do not pin the TIS down"),
        f.tisLinear, f.tisLog, 100 * BridgingSpread(f), 100 * kBridgingSpread));
  }
  // The plane of incidence is a mirror plane of a surface the format holds
  // when the surface is isotropic, or when the plane lies along x or y.
  const bool onAxis = std::fabs(std::remainder(f.alphaDeg, 90.0)) < 0.01 || f.thetaI == 0;
  if ((surface.Isotropic() || onAxis) && f.mirrorAsymmetry >= 0 && f.mirrorAsymmetry > std::max(0.1, 3 * f.fit.rmsLog)) {
    warnings.push_back(fmt::format("the data are not mirror symmetric about the plane of incidence ({:.0f} % rms in ln "
                                   "BSDF); the tables take the surface as symmetric about x and y",
                                   100 * f.mirrorAsymmetry));
  }
  return warnings;
}

// What was read of an incidence, how much it covers and what the fit fills.
void PrintMeasured(const IncidenceFunction& f, const std::vector<std::string>& warnings, std::ostream& out) {
  const MeasuredIncidence& m = *f.source;
  out << fmt::format("\nIncidence theta {:g}, phi {:g} ({}{}):\n", f.thetaI, f.phiI, m.file,
                     m.sampleName.empty() ? "" : ", \"" + m.sampleName + "\"");
  out << fmt::format("  samples: {} read, {} used, {} skipped, {} on the other side, {} in the core\n",
                     Grouped(SamplesRead(m)), Grouped(f.used), Grouped(m.SkippedCount()), Grouped(f.otherSide),
                     Grouped(f.inCore));
  for (const auto& [reason, count] : m.skipped) out << fmt::format("    skipped {}: {}\n", Grouped(count), reason);
  for (const auto& note : m.notes) out << "    note: " << note << "\n";
  out << fmt::format("  coverage: theta_s {:.3g} to {:.3g} degrees from the normal, {} azimuths; {:.3g} to {:.3g} "
                     "degrees from the specular direction; the data give {} of the hemisphere's projected solid angle{}\n",
                     f.thetaSMin, f.thetaSMax, f.azimuthCount, f.nearestDeg, f.farthestDeg, Percent(f.dataCoverage),
                     f.inPlane ? " (in-plane data: taken as a function of |beta - beta0|, both halves together)" : "");
  out << "  fit: " << FitText(f.fit) << "\n";
  out << fmt::format("  the fit fills {} of the light (the core of {} around the specular beam{}, beyond the "
                     "measured range, gaps)\n",
                     Percent(f.fitShare), Degrees(f.coreDeg),
                     f.signatureCoreDeg > 0 ? fmt::format(", {} from the signature", Degrees(f.signatureCoreDeg)) : "");
  if (!std::isnan(f.tisLinear)) {
    out << fmt::format("  bridging: TIS {:.5g} with the samples joined linearly, {:.5g} logarithmically ({:.1f} % apart); "
                       "{}\n",
                       f.tisLinear, f.tisLog, 100 * BridgingSpread(f), SamplingText(f));
  }
  for (const std::string& w : warnings) out << "  warning: " << w << "\n";
}

// The scatter fraction of an incidence in the tables: NaN beyond the grid,
// where no table is its own.
double TablesTis(const IncidenceFunction& f, const std::vector<NodeTable>& nodes) {
  const double a = f.alphaDeg * kRadiansPerDegree;
  const double folded = std::atan2(std::fabs(std::sin(a)), std::fabs(std::cos(a))) * kDegreesPerRadian;
  return f.thetaI <= kLastNodeAngle ? BlendedTis(nodes, f.thetaI, folded) : NAN;
}

void PrintTis(const IncidenceFunction& f, double tablesTis, std::ostream& out) {
  out << fmt::format("  TIS: {:.5g} measured (the fit alone {:.5g}); {}\n", f.tis, f.fitTis,
                     f.thetaI <= kLastNodeAngle ? fmt::format("{:.5g} in the tables at this incidence", tablesTis)
                                                : "beyond the grid, in no table of its own");
  out << (f.specularReflectance >= 0
              ? fmt::format("  specular reflectance: {:.4g}, the peak in the core above the fit (not in the tables; "
                            "give it to the host apart)\n",
                            f.specularReflectance)
              : std::string("  specular reflectance: not measured, no samples in the core\n"));
}

// Rays of an incidence on the grid traced through the plug-in and said;
// false when the plug-in refused every call.
bool TraceIncidence(const ImportOptions& o, const host::LoadedPlugin& plugin, unsigned threads, const IncidenceFunction& f,
                    std::atomic<long long>& done, IncidenceTrace& trace, std::ostream& out) {
  if (o.rays == 0) return true;
  if (f.thetaI > kLastNodeAngle) {
    out << "  traced: not traced, the plug-in serves incidences up to 20 degrees (to 25 on some calls)\n";
    return true;
  }
  trace.traced = true;
  trace.rays = TraceThroughPlugin(plugin.scatter(), o.dir, f.k, o.rays, threads, o.seed, &done);
  if (trace.rays.theta.empty()) {
    out << "  traced: every call refused\n";
    return false;
  }
  trace.ks = TracedDistance(f, trace.rays);
  out << fmt::format("  traced: {} rays through the plug-in ({} refused); KS distance {:.4f} from the "
                     "measurement's scatter-angle distribution ({:.4f} is the median for {} independent draws)\n",
                     Grouped(trace.rays.calls), Grouped(trace.rays.refused), trace.ks.distance,
                     stats::KolmogorovSmirnovCriticalValue(trace.ks.count, 0.5),
                     Grouped(static_cast<long long>(trace.rays.theta.size())));
  return true;
}

// The node scalars, a row a polar node.
void PrintNodeTis(const std::vector<NodeTable>& nodes, std::ostream& out) {
  out << "\nTIS of the nodes (the table scalar; give the host this scatter fraction):\n  polar";
  for (int j = 0; j < kAzimuthNodeCount; ++j) out << fmt::format(" {:>8}", fmt::format("{:g}", j * kAzimuthNodeStep));
  out << "\n";
  for (int i = 0; i < kPolarNodeCount; ++i) {
    out << fmt::format("  {:>5g}", i * kPolarNodeStep);
    for (int j = 0; j < kAzimuthNodeCount; ++j) {
      out << fmt::format(" {:8.5f}", nodes[static_cast<std::size_t>(i * kAzimuthNodeCount + j)].figures.tis);
    }
    out << "\n";
  }
}

// JSON numbers for figures that may be absent: null for NaN, and for the
// negative values that stand for "not measured".
json NumberOrNull(double v) { return std::isnan(v) ? json(nullptr) : json(v); }
json Measured(double v) { return v < 0 ? json(nullptr) : json(v); }

json ReadJson(const ReadRecord& r) {
  json columns = json::array();
  for (const ColumnRecord& c : r.columns) {
    columns.push_back({{"name", c.name}, {"role", c.role}, {"unit", c.unit}, {"unit_from", c.unitFrom}});
  }
  return {{"file", r.file},
          {"layout", r.layout},
          {"layout_from", r.layoutFrom},
          {"format", r.format},
          {"rows", r.rows},
          {"columns", columns},
          {"values", {{"column", r.valueColumn}, {"quantity", r.quantity}, {"quantity_from", r.quantityFrom}}},
          {"selected", r.selected},
          {"rows_left_out", r.rowsLeftOut},
          {"scale", r.scale},
          {"notes", r.notes}};
}

json FitJson(const IncidenceFunction& f) {
  const ModelParameters& m = f.fit.model;
  json fit = m.kind == ModelKind::kHarveyShack ? json{{"model", "harvey-shack"}, {"b0", m.b0}, {"l", m.l}, {"s", m.s}}
                                               : json{{"model", "abg"}, {"a", m.a}, {"b", m.b}, {"g", m.g}};
  fit["floor_bsdf"] = FloorBsdf(m);
  fit["rms_log"] = f.fit.rmsLog;
  fit["points"] = f.fit.points;
  fit["lobe_width_deg"] = LobeWidthDeg(m);
  const std::vector<std::string> degenerate = DegenerateFitReasons(f);
  fit["degenerate"] = !degenerate.empty();
  fit["degenerate_reasons"] = degenerate;
  fit["fit_share"] = f.fitShare;
  return fit;
}

json IncidenceJson(const IncidenceFunction& f, double tablesTis, const IncidenceTrace& trace,
                   const std::vector<std::string>& warnings) {
  const MeasuredIncidence& m = *f.source;
  // Reasons are sentences, not keys: a list of them with their counts.
  json skippedFor = json::array();
  for (const auto& [reason, count] : m.skipped) skippedFor.push_back({{"reason", reason}, {"count", count}});
  json j = {{"file", m.file}, {"sample_name", m.sampleName}, {"theta_i", f.thetaI}, {"phi_i", f.phiI}};
  j["samples"] = {{"read", SamplesRead(m)},     {"used", f.used},       {"skipped", m.SkippedCount()},
                  {"other_side", f.otherSide}, {"in_core", f.inCore}, {"skipped_for", skippedFor}};
  j["notes"] = m.notes;
  j["coverage"] = {{"theta_s_min", f.thetaSMin},   {"theta_s_max", f.thetaSMax},   {"azimuths", f.azimuthCount},
                   {"nearest_deg", f.nearestDeg},  {"farthest_deg", f.farthestDeg}, {"data_share", f.dataCoverage},
                   {"in_plane", f.inPlane},         {"core_deg", f.coreDeg},        {"signature_core_deg", f.signatureCoreDeg}};
  j["fit"] = FitJson(f);
  j["sampling_at_peak"] = {{"theta_step_deg", f.peakThetaStepDeg}, {"across_step_deg", f.peakAcrossStepDeg}};
  j["tis"] = {{"measured", f.tis},
              {"fit", f.fitTis},
              {"tables", NumberOrNull(tablesTis)},
              {"linear_bridging", NumberOrNull(f.tisLinear)},
              {"log_bridging", NumberOrNull(f.tisLog)}};
  j["specular_reflectance"] = Measured(f.specularReflectance);
  j["mirror_asymmetry"] = Measured(f.mirrorAsymmetry);
  if (trace.traced) {
    const bool any = !trace.rays.theta.empty();
    j["traced"] = {{"calls", trace.rays.calls},
                   {"refused", trace.rays.refused},
                   {"ks_distance", any ? json(trace.ks.distance) : json(nullptr)},
                   {"ks_median", any ? json(stats::KolmogorovSmirnovCriticalValue(trace.ks.count, 0.5)) : json(nullptr)}};
  } else {
    j["traced"] = nullptr;
  }
  j["warnings"] = warnings;
  return j;
}

const char kImportHelp[] =
    "Reads goniometer text files (one incidence each: #format, #intheta/#inphi or #incident_angle, lines of\n"
    "theta_s phi_s value), column files (CSV, tab or blank separated, a header row; --columns, --select,\n"
    "--angles, --value, --polarisation) and the ASTM E1392 keyword layout (NUM_POINTS, VARS, radians).\n"
    "Angles: theta from the surface normal, phi counter-clockwise seen from the front; the incidence points\n"
    "from the sample to the source, so the specular reflection lies at (theta_i, phi_i + 180).\n"
    "Each sample is placed about the ray the host passes: the specular reflection (--side reflect) or, for\n"
    "--side transmit, the straight-through ray, which is the host's transmitted specular direction only with\n"
    "the same medium on both sides (a plate measured in air). Per incidence a lobe (--fit) plus a Lambertian\n"
    "floor is fitted in log BSDF and fills what the data lack: the core around the specular beam (out to the\n"
    "nearest sample, or --core, or where --signature's instrument scatter reaches a tenth of the data), beyond\n"
    "the measured range, gaps. Elsewhere log BSDF is interpolated on a triangulation of the samples in the\n"
    "beta plane; in-plane data are taken as a function of |beta - beta0|. A node's BSDF is interpolated in\n"
    "incidence angle between the measured incidences around it at the same offset from the specular point;\n"
    "one incidence azimuth serves all azimuth nodes (isotropy assumed). The tables hold the distribution of\n"
    "BSDF * cos(theta_s) over the node's hemisphere; the table scalar holds the node's TIS, the scatter\n"
    "fraction to give the host, and the specular reflectance is reported apart. Give the surface the normal\n"
    "that points out of the side the scattered light leaves.\n"
    "Refused (exit 2, nothing written): a TIS above 1.1, samples orders of magnitude above their neighbours\n"
    "(--drop-outliers leaves them out), a peak at phi_i rather than phi_i + 180 (--azimuth-convention\n"
    "detector), more than 1,000 incidences up to the first beyond 20 degrees; those beyond it are skipped.\n"
    "Example: tqln7316 import tables meas/*.txt --report report";

// How the files are read: their layout, the columns of a column file, what
// the values are.
void AddReadOptions(CLI::App& sub, ImportOptions& o) {
  sub.add_option("--layout", o.layout, "auto, goniometer, columns or astm")
      ->check(CLI::IsMember({"auto", "goniometer", "columns", "astm"}))
      ->capture_default_str();
  sub.add_option("--columns", o.read.columns,
                 "Column files: the header's names of theta_i,phi_i,theta_s,phi_s,value (in-plane: theta_i,theta_s,value)")
      ->delimiter(',')
      ->expected(3, 5);
  sub.add_option("--select", o.read.select, "Column files: keep the rows where COLUMN=VALUE (repeatable)");
  sub.add_option("--angles", o.read.angles, "Column files: deg or rad (default deg; rad for the ASTM layout)")
      ->check(CLI::IsMember({"deg", "rad"}));
  sub.add_option("--value", o.read.value, "What the values are: brdf, btdf, bsdf, dsf or reflectance-factor (pi BRDF)")
      ->check(CLI::IsMember({"brdf", "btdf", "bsdf", "dsf", "reflectance-factor"}));
  sub.add_option("--polarisation", o.read.polarisation, "s or p: use the channels of one incident polarisation")
      ->check(CLI::IsMember({"s", "p"}));
  sub.add_flag("--strict", o.read.strict, "Refuse NaN and negative values instead of skipping them");
  sub.add_option("--value-column", o.read.valueColumn, "Column files: the value column among several (one per wavelength)");
  sub.add_option("--incidence-tolerance", o.read.incidenceTolerance,
                 "Degrees within which rows' incidences are one incidence, put on a node within it (default 1e-6)")
      ->check(FiniteNumber(kMinIncidenceTolerance, kMaxIncidenceTolerance));
  sub.add_flag("--average-duplicates", o.read.averageDuplicates,
               "Average rows that measure one direction with conflicting values, instead of refusing them");
}

}  // namespace

void SetupImportCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<ImportOptions>(sub, RunImport);
  o->commandLine = runner.CommandLine();
  sub.description("Write a complete table set from measured BRDF or BTDF data.");
  sub.footer(kImportHelp);
  AddDirectoryArgument(&sub, o->dir, "Table root directory to write (the files go into its ZEV folder)");
  sub.add_option("FILE", o->files, "Measurement files")->required();
  AddReadOptions(sub, *o);
  sub.add_option("--side", o->side, "reflect or transmit: which scatter the set holds")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  sub.add_option("--core", o->core, "Drop the samples within this many degrees of the specular direction; the fit fills it")
      ->check(FiniteNumber(0, 45));
  sub.add_option("--signature", o->signature, "An instrument signature measured without a sample: sets the core");
  sub.add_option("--fit", o->fit, "The lobe fitted: harvey-shack or abg")
      ->check(CLI::IsMember({"harvey-shack", "abg"}))
      ->capture_default_str();
  sub.add_flag("--fit-only", o->fitOnly, "Build from the fit alone");
  sub.add_flag("--drop-outliers", o->dropOutliers,
               "Leave out samples over 1000 times their nearest samples, instead of refusing the file");
  sub.add_option("--azimuth-convention", o->azimuthConvention,
                 "Which way the files' phi_i points: source (from the sample to the source) or detector (toward the "
                 "specular direction, turned by 180 degrees on reading)")
      ->check(CLI::IsMember({"source", "detector"}))
      ->capture_default_str();
  sub.add_flag("--force", o->force, "Replace a table set already in DIR");
  sub.add_option("--report", o->report, "Folder for the report's pictures and CSV files (outside DIR's ZEV folder)");
  sub.add_option("--report-format", o->reportFormat,
                 "png or svg: the report's pictures (default png where the tool draws PNG, svg on Windows)")
      ->check(CLI::IsMember({"png", "svg"}));
  sub.add_option("--rays", o->rays, "Rays traced through the plug-in per measured incidence (0: none)")
      ->transform(WholeNumber(0, kLargestImportRays))
      ->capture_default_str();
  sub.add_option("--plugin", o->plugin, "The plug-in to trace through (default: the one built with the tool)");
  AddThreadsOption(&sub, o->threads, "Threads to build and trace with");
  sub.add_option("--seed", o->seed, "First seed of the traced rays, a whole number from 0 to 4294967295")
      ->transform(WholeNumber(0, kLargestSeed))
      ->capture_default_str();
  sub.add_option("--json", o->json,
                 "Write what was read, fitted and built as one JSON document to this file, or with - to the standard "
                 "output instead of the text");
}

int RunImport(ImportOptions o, std::ostream& out, std::ostream& err) {
  const unsigned threads = ThreadsToUse(o.threads);
  RefuseSwappedArguments(o);
  // What can be refused before any work. The set is built beside DIR's ZEV
  // folder and swapped in whole at the end; until then nothing changes.
  // So is every file of the report: each is opened beside its place before
  // the set is replaced, and all land together at the end.
  const bool jsonOnly = o.json == "-";
  if (!jsonOnly) RefuseInsideTableFolder(o.json, o.dir, {"The JSON document", "file", "--json", "import.json"});
  ImportReportFiles report(o.report, ReportPictureFormat(o.reportFormat, PngPicturesAvailable()), o.dir);
  TableSetOutput set(o.dir, o.force);
  Outputs outputs;
  OutputFile* jsonFile = jsonOnly ? nullptr : outputs.Open(o.json, NamedOutput("JSON document", "json"));
  // With --json - the document is the standard output, and the text is not said.
  std::ostringstream unsaid;
  std::ostream& text = jsonOnly ? unsaid : out;
  json doc = JsonDocument("import");

  const SurfaceSettings settings = SettingsOf(o);
  Measurements measured;
  const MeasuredSurface surface = ReadSurface(o, settings, threads, measured);
  report.Open(surface.Incidences());
  PrintRead(measured, text);
  PrintSampleTable(surface, text);
  doc["files"] = json::array();
  for (const ReadRecord& record : measured.records) doc["files"].push_back(ReadJson(record));
  doc["side"] = o.side;
  doc["fit"] = o.fit;
  doc["fit_only"] = o.fitOnly;
  doc["core_deg"] = o.core;
  doc["signature"] = o.signature;

  // Build every node, then write the set whole.
  const ModelParameters model = MeasuredModel(surface);
  std::vector<NodeTable> nodes;
  {
    std::atomic<long long> done{0};
    ProgressBar bar(kTableCount, done, "building tables", ProgressOnStandardError());
    nodes = BuildNodeTables(model, threads, &done);
  }
  RefuseNodesWithoutScatter(nodes);
  set.Commit(TablesOf(nodes), {MakeManifest(ImportSource(o), nodes)});
  PrintWritten(surface, settings, set, text);
  set.SayKept(text);

  // The plug-in, for the traces; then each measured incidence. What is said
  // of them waits for the traces, so that it does not run through the bar.
  host::LoadedPlugin plugin;
  if (o.rays > 0) OpenPlugin(plugin, o.plugin);
  int failed = 0;
  doc["incidences"] = json::array();
  doc["warnings"] = json::array();
  std::ostringstream said;
  {
    long long traced = 0;
    for (const IncidenceFunction& f : surface.Incidences()) traced += f.thetaI <= kLastNodeAngle;
    std::atomic<long long> done{0};
    ProgressBar bar(o.rays * traced, done, "tracing", ProgressOnStandardError());
    for (const IncidenceFunction& f : surface.Incidences()) {
      const std::vector<std::string> warnings = IncidenceWarnings(f, surface);
      PrintMeasured(f, warnings, said);
      const double tablesTis = TablesTis(f, nodes);
      PrintTis(f, tablesTis, said);
      IncidenceTrace trace;
      if (!TraceIncidence(o, plugin, threads, f, done, trace, said)) ++failed;
      report.Add(f, trace, tablesTis);
      doc["incidences"].push_back(IncidenceJson(f, tablesTis, trace, warnings));
      for (const std::string& w : warnings) {
        doc["warnings"].push_back({{"theta_i", f.thetaI}, {"phi_i", f.phiI}, {"warning", w}});
      }
    }
  }
  text << said.str();

  PrintNodeTis(nodes, text);
  text << ScatterFractionLine(nodes) << "\n";
  PrintFigures(FiguresOf(nodes), model.maxAngle, "measurement", text);
  text << "The specular reflectance is not part of the tables, whose core is the fit of the scatter: give the host "
          "the specular part apart.\n";
  report.Commit(FiguresCsv(FiguresOf(nodes)), text);

  doc["notes"] = surface.Notes();
  doc["isotropic"] = surface.Isotropic();
  doc["nodes"] = FiguresJson(FiguresOf(nodes));
  json outputsJson = outputs.Json();
  outputsJson["tables"] = set.folder().string();
  if (!o.report.empty()) outputsJson["report"] = o.report;
  doc["outputs"] = outputsJson;
  doc["exit_status"] = failed == 0 ? kExitSuccess : kExitFailed;
  outputs.Commit(jsonFile, [&](OutputFile& file) { file.Write(doc.dump(2) + "\n"); }, err);
  if (jsonOnly) out << doc.dump(2) << "\n";
  outputs.SayWritten(text);
  return outputs.Status(failed == 0 ? kExitSuccess : kExitFailed);
}

}  // namespace tqln::tool
