#include "tools/tqln7316/commands/ImportCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/NodeFiguresReport.h"
#include "tools/tqln7316/commands/Outputs.h"
#include "tools/tqln7316/analysis/PluginHost.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/analysis/Workers.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ImportReport.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
#include "tools/tqln7316/analysis/ImportTrace.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool {
namespace {

// The most rays traced per measured incidence.
constexpr double kLargestImportRays = 1e8;

// The largest incidence the plug-in serves with a table on every call.
constexpr double kLastNodeAngle = (kPolarNodeCount - 1) * kPolarNodeStep;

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

// The measured surface, from the files read into `measured`. What goes wrong
// in reading and fitting is said as an error of the input.
MeasuredSurface ReadSurface(const ImportOptions& o, const SurfaceSettings& settings, unsigned threads,
                            Measurements& measured) {
  try {
    ReadMeasurements(o, settings.side, measured);
    SurfaceSettings fitted = settings;
    if (measured.hasSignature) fitted.signature = &measured.signature;
    return MeasuredSurface(FitIncidences(measured.incidences, fitted, threads));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("error: ") + e.what());
  }
}

// What the reader understood of each file, for the user to check.
void PrintRead(const Measurements& measured, std::ostream& out) {
  for (const ReadRecord& record : measured.records) {
    out << "Read " << record.file << ":\n";
    for (const std::string& line : DescribeRead(record)) out << "  " << line << "\n";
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

// What was read of an incidence, how much it covers and what the fit fills.
void PrintMeasured(const IncidenceFunction& f, const MeasuredSurface& surface, std::ostream& out) {
  const MeasuredIncidence& m = *f.source;
  out << fmt::format("\nIncidence theta {:g}, phi {:g} ({}{}):\n", f.thetaI, f.phiI, m.file,
                     m.sampleName.empty() ? "" : ", \"" + m.sampleName + "\"");
  out << fmt::format("  samples: {} read, {} used, {} skipped, {} on the other side, {} in the core\n",
                     Grouped(static_cast<long long>(m.samples.size()) + m.SkippedCount()), Grouped(f.used),
                     Grouped(m.SkippedCount()), Grouped(f.otherSide), Grouped(f.inCore));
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
  // The plane of incidence is a mirror plane of a surface the format holds
  // when the surface is isotropic, or when the plane lies along x or y.
  const bool onAxis = std::fabs(std::remainder(f.alphaDeg, 90.0)) < 0.01 || f.thetaI == 0;
  if ((surface.Isotropic() || onAxis) && f.mirrorAsymmetry >= 0 && f.mirrorAsymmetry > std::max(0.1, 3 * f.fit.rmsLog)) {
    out << fmt::format("  warning: the data are not mirror symmetric about the plane of incidence ({:.0f} % rms in ln "
                       "BSDF); the tables take the surface as symmetric about x and y\n",
                       100 * f.mirrorAsymmetry);
  }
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
bool TraceIncidence(const ImportOptions& o, const PluginHost& plugin, unsigned threads, const IncidenceFunction& f,
                    IncidenceTrace& trace, std::ostream& out) {
  if (o.rays == 0) return true;
  if (f.thetaI > kLastNodeAngle) {
    out << "  traced: not traced, the plug-in serves incidences up to 20 degrees (to 25 on some calls)\n";
    return true;
  }
  trace.traced = true;
  trace.rays = TraceThroughPlugin(plugin.scatter(), o.dir, f.k, o.rays, threads, o.seed);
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
  sub.add_flag("--force", o->force, "Replace a table set already in DIR");
  sub.add_option("--report", o->report, "Folder for the report's pictures (PNG) and CSV files");
  sub.add_option("--rays", o->rays, "Rays traced through the plug-in per measured incidence (0: none)")
      ->transform(WholeNumber(0, kLargestImportRays))
      ->capture_default_str();
  sub.add_option("--plugin", o->plugin, "The plug-in to trace through (default: the one built with the tool)");
  AddThreadsOption(&sub, o->threads, "Threads to build and trace with");
  sub.add_option("--seed", o->seed, "First seed of the traced rays, a whole number from 0 to 4294967295")
      ->transform(WholeNumber(0, kLargestSeed))
      ->capture_default_str();
}

int RunImport(ImportOptions o, std::ostream& out, std::ostream&) {
  const unsigned threads = ThreadsToUse(o.threads);
  // What can be refused before any work. The set is built beside DIR's ZEV
  // folder and swapped in whole at the end; until then nothing changes.
  TableSetOutput set(o.dir, o.force);
  ImportReportFiles report(o.report);
  const SurfaceSettings settings = SettingsOf(o);
  Measurements measured;
  const MeasuredSurface surface = ReadSurface(o, settings, threads, measured);
  PrintRead(measured, out);

  // Build every node, then write the set whole.
  const ModelParameters model = MeasuredModel(surface);
  const std::vector<NodeTable> nodes = BuildNodeTables(model, threads);
  RefuseNodesWithoutScatter(nodes);
  set.Commit(TablesOf(nodes));
  PrintWritten(surface, settings, set, out);
  set.SayKept(out);

  // The plug-in, for the traces; then each measured incidence.
  PluginHost plugin;
  if (o.rays > 0) OpenPlugin(plugin, o.plugin);
  report.StartSummary();
  int failed = 0;
  for (const IncidenceFunction& f : surface.Incidences()) {
    PrintMeasured(f, surface, out);
    const double tablesTis = TablesTis(f, nodes);
    PrintTis(f, tablesTis, out);
    IncidenceTrace trace;
    if (!TraceIncidence(o, plugin, threads, f, trace, out)) ++failed;
    report.Add(f, trace, tablesTis);
  }

  PrintNodeTis(nodes, out);
  PrintFigures(FiguresOf(nodes), model.maxAngle, "measurement", out);
  out << "The specular reflectance is not part of the tables, whose core is the fit of the scatter: give the host "
         "the specular part apart.\n";
  report.Finish(FiguresCsv(FiguresOf(nodes)), out);
  return failed == 0 ? kExitSuccess : kExitFailed;
}

}  // namespace tqln::tool
