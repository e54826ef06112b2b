#include "tools/tqln7316/commands/ImportCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include <fmt/format.h>

#include "scatter/Angles.h"
#include "host/AtomicWrite.h"
#include "host/TableSetWrite.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/CommandSetup.h"
#include "tools/tqln7316/commands/MakeTablesCommand.h"
#include "tools/tqln7316/analysis/PluginHost.h"
#include "tools/tqln7316/platform/Platform.h"
#include "tools/tqln7316/analysis/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"
#include "tools/tqln7316/commands/ImportReport.h"
#include "tools/tqln7316/import/ImportTableBuild.h"
#include "tools/tqln7316/analysis/ImportTrace.h"
#include "tools/tqln7316/import/MeasuredSurface.h"
#include "tools/tqln7316/import/ReadMeasurement.h"

namespace tqln::tool {
namespace {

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

}  // namespace

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& o) {
  CLI::App* sub = app.add_subcommand("import", "Write a complete table set from measured BRDF or BTDF data.");
  sub->footer(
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
      "Example: tqln7316 import tables meas/*.txt --report report");
  AddDirectoryArgument(sub, o.dir, "Table root directory to write (the files go into its ZEV folder)");
  sub->add_option("FILE", o.files, "Measurement files")->required();
  sub->add_option("--layout", o.layout, "auto, goniometer, columns or astm")
      ->check(CLI::IsMember({"auto", "goniometer", "columns", "astm"}))
      ->capture_default_str();
  sub->add_option("--columns", o.read.columns,
                  "Column files: the header's names of theta_i,phi_i,theta_s,phi_s,value (in-plane: theta_i,theta_s,value)")
      ->delimiter(',')
      ->expected(3, 5);
  sub->add_option("--select", o.read.select, "Column files: keep the rows where COLUMN=VALUE (repeatable)");
  sub->add_option("--angles", o.read.angles, "Column files: deg or rad (default deg; rad for the ASTM layout)")
      ->check(CLI::IsMember({"deg", "rad"}));
  sub->add_option("--value", o.read.value, "What the values are: brdf, btdf, bsdf, dsf or reflectance-factor (pi BRDF)")
      ->check(CLI::IsMember({"brdf", "btdf", "bsdf", "dsf", "reflectance-factor"}));
  sub->add_option("--polarisation", o.read.polarisation, "s or p: use the channels of one incident polarisation")
      ->check(CLI::IsMember({"s", "p"}));
  sub->add_flag("--strict", o.read.strict, "Refuse NaN and negative values instead of skipping them");
  sub->add_option("--value-column", o.read.valueColumn, "Column files: the value column among several (one per wavelength)");
  sub->add_option("--incidence-tolerance", o.read.incidenceTolerance,
                  "Degrees within which rows' incidences are one incidence, put on a node within it (default 1e-6)")
      ->check(FiniteNumber(kMinIncidenceTolerance, kMaxIncidenceTolerance));
  sub->add_flag("--average-duplicates", o.read.averageDuplicates,
                "Average rows that measure one direction with conflicting values, instead of refusing them");
  sub->add_option("--side", o.side, "reflect or transmit: which scatter the set holds")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  sub->add_option("--core", o.core, "Drop the samples within this many degrees of the specular direction; the fit fills it")
      ->check(FiniteNumber(0, 45));
  sub->add_option("--signature", o.signature, "An instrument signature measured without a sample: sets the core");
  sub->add_option("--fit", o.fit, "The lobe fitted: harvey-shack or abg")
      ->check(CLI::IsMember({"harvey-shack", "abg"}))
      ->capture_default_str();
  sub->add_flag("--fit-only", o.fitOnly, "Build from the fit alone");
  sub->add_flag("--force", o.force, "Replace a table set already in DIR");
  sub->add_option("--report", o.report, "Folder for the report's pictures (PNG) and CSV files");
  sub->add_option("--rays", o.rays, "Rays traced through the plug-in per measured incidence (0: none)")
      ->check(CLI::Range(0LL, 100000000LL))
      ->capture_default_str();
  sub->add_option("--plugin", o.plugin, "The plug-in to trace through (default: the one built with the tool)");
  AddThreadsOption(sub, o.threads, "Threads to build and trace with");
  sub->add_option("--seed", o.seed, "First seed of the traced rays")->capture_default_str();
  return sub;
}

int RunImport(ImportOptions o, std::ostream& out, std::ostream& err) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = std::max(1u, o.threads == 0 ? cores : o.threads);

  // What can be refused before any work. The set is built beside DIR's ZEV
  // folder and swapped in whole at the end; until then nothing changes.
  host::TableSetWrite write;
  std::string error;
  if (!host::PrepareTableSetWrite(o.dir, o.force, write, error)) {
    err << error << "\n";
    return kExitFailed;
  }
  if (!o.report.empty()) {
    // Never among the tables.
    const std::string refusal = host::TableFileRefusal(std::filesystem::path(o.report) / "summary.csv");
    if (!refusal.empty()) {
      err << fmt::format("The report can't be written to {}: {}.\n", o.report, refusal);
      return kExitFailed;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.report, ec);
    if (ec || !std::filesystem::is_directory(o.report, ec)) {
      err << fmt::format("The report folder {} can't be made: {}.\n", o.report, ec ? ec.message() : "not a directory");
      return kExitFailed;
    }
  }

  // Read, map, fit.
  SurfaceSettings settings;
  settings.side = o.side == "transmit" ? MeasuredSide::kTransmit : MeasuredSide::kReflect;
  settings.coreDeg = o.core;
  settings.fitKind = o.fit == "abg" ? ModelKind::kAbg : ModelKind::kHarveyShack;
  settings.fitOnly = o.fitOnly;
  std::vector<MeasuredIncidence> measured;
  InstrumentSignature signature;
  std::vector<IncidenceFunction> functions;
  try {
    for (const std::string& file : o.files) {
      MeasurementRead read = ReadMeasurement(file, o.layout, o.read);
      // What the reader understood of the file, for the user to check.
      out << "Read " << file << ":\n";
      for (const std::string& line : DescribeRead(read.record)) out << "  " << line << "\n";
      for (auto& m : read.incidences) measured.push_back(std::move(m));
    }
    if (!o.signature.empty()) {
      signature = MakeSignature(ReadMeasurementFile(o.signature, o.layout, o.read), settings.side);
      settings.signature = &signature;
    }
    functions.resize(measured.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::string> failures(measured.size());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<unsigned>(threads, static_cast<unsigned>(measured.size())); ++t) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < measured.size(); i = next++) {
          try {
            functions[i] = MakeIncidenceFunction(measured[i], settings);
          } catch (const InputError& e) {
            failures[i] = e.what();
          }
        }
      });
    }
    for (auto& w : workers) w.join();
    for (const std::string& f : failures) {
      if (!f.empty()) throw std::runtime_error(f);
    }
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n";
    return kExitFailed;
  }
  const MeasuredSurface surface(std::move(functions));

  // Build every node, then write the set whole.
  const ModelParameters model = MeasuredModel(surface);
  std::vector<NodeTable> nodes(kTableCount);
  {
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::min<unsigned>(threads, kTableCount); ++t) {
      workers.emplace_back([&] {
        for (int p = next++; p < kTableCount; p = next++) {
          nodes[static_cast<std::size_t>(p)] = BuildNodeTable(model, TableNumberAt(p));
        }
      });
    }
    for (auto& w : workers) w.join();
  }
  for (const NodeTable& n : nodes) {
    if (!(n.figures.tis > 0) || !std::isfinite(n.figures.tis)) {
      err << "error: a node of the set received no scatter; no table set was written.\n";
      return kExitFailed;
    }
  }
  std::vector<host::TableContents> tables;
  std::vector<NodeFigures> figures;
  for (const NodeTable& n : nodes) {
    tables.push_back(n.table);
    figures.push_back(n.figures);
  }
  if (!host::FinishTableSetWrite(write, tables, error)) {
    err << error << "\n";
    return kExitFailed;
  }
  out << fmt::format("Wrote 35 tables from {} to {}.\n", Count(static_cast<long long>(surface.Incidences().size()),
                                                              "measured incidence", "measured incidences"),
                     write.folder.string());
  for (const std::string& note : surface.Notes()) out << "Note: " << note << "\n";
  if (settings.side == MeasuredSide::kTransmit) {
    out << "Note: transmission is taken about the straight-through ray. The host passes its transmitted specular "
           "direction, which is that ray only with the same medium on both sides (a plate measured in air).\n";
  }

  // The plug-in, for the traces.
  PluginHost plugin;
  const bool tracing = o.rays > 0;
  if (tracing && !plugin.Open(o.plugin.empty() ? DefaultPluginPath() : o.plugin, error)) {
    err << error << "\n";
    return kExitFailed;
  }

  // Per measured incidence.
  std::ofstream summary;
  if (!o.report.empty()) {
    summary.open((std::filesystem::path(o.report) / "summary.csv").string());
    summary << "file,theta_i,phi_i,samples,used,skipped,other_side,in_core,core_deg,in_plane,fit,b0_or_A,l_or_B,s_or_g,"
               "floor,rms_log,fit_share,data_coverage,tis_measured,tis_fit,tis_tables,specular_reflectance,rays,ks,ks_median\n";
  }
  int failed = 0;
  for (const IncidenceFunction& f : surface.Incidences()) {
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
    if ((surface.Isotropic() || onAxis) && f.mirrorAsymmetry >= 0 &&
        f.mirrorAsymmetry > std::max(0.1, 3 * f.fit.rmsLog)) {
      out << fmt::format("  warning: the data are not mirror symmetric about the plane of incidence ({:.0f} % rms in ln "
                         "BSDF); the tables take the surface as symmetric about x and y\n",
                         100 * f.mirrorAsymmetry);
    }
    const double a = f.alphaDeg * kRadiansPerDegree;
    const double folded = std::atan2(std::fabs(std::sin(a)), std::fabs(std::cos(a))) * kDegreesPerRadian;
    const bool inGrid = f.thetaI <= kLastNodeAngle;
    const double tablesTis = inGrid ? BlendedTis(nodes, f.thetaI, folded) : NAN;
    out << fmt::format("  TIS: {:.5g} measured (the fit alone {:.5g}); {}\n", f.tis, f.fitTis,
                       inGrid ? fmt::format("{:.5g} in the tables at this incidence", tablesTis)
                              : "beyond the grid, in no table of its own");
    out << (f.specularReflectance >= 0
                ? fmt::format("  specular reflectance: {:.4g}, the peak in the core above the fit (not in the tables; "
                              "give it to the host apart)\n",
                              f.specularReflectance)
                : std::string("  specular reflectance: not measured, no samples in the core\n"));
    TracedRays traced;
    stats::KolmogorovSmirnovResult ks;
    const bool traceThis = tracing && inGrid;
    if (traceThis) {
      traced = TraceThroughPlugin(plugin.scatter(), o.dir, f.k, o.rays, threads, o.seed);
      if (traced.theta.empty()) {
        out << "  traced: every call refused\n";
        ++failed;
      } else {
        ks = TracedDistance(f, traced);
        out << fmt::format("  traced: {} rays through the plug-in ({} refused); KS distance {:.4f} from the "
                           "measurement's scatter-angle distribution ({:.4f} is the median for {} independent draws)\n",
                           Grouped(traced.calls), Grouped(traced.refused), ks.distance, stats::KolmogorovSmirnovCriticalValue(ks.count, 0.5),
                           Grouped(static_cast<long long>(traced.theta.size())));
      }
    } else if (tracing) {
      out << "  traced: not traced, the plug-in serves incidences up to 20 degrees (to 25 on some calls)\n";
    }
    if (!o.report.empty()) {
      const RadialCurve radial = MakeRadialCurve(f, traceThis ? &traced : nullptr, tablesTis);
      const PlaneSlice slice = MakePlaneSlice(f, traceThis ? &traced : nullptr, tablesTis);
      if (!WriteIncidenceReport(o.report, f, radial, slice, traceThis ? traced.calls : 0, error)) {
        err << error << "\n";
        return kExitFailed;
      }
      const ModelParameters& lm = f.fit.model;
      const bool hs = lm.kind == ModelKind::kHarveyShack;
      summary << fmt::format("\"{}\",{:g},{:g},{},{},{},{},{},{:.6g},{},{},{:.6g},{:.6g},{:.6g},{:.6g},{:.6g},{:.6g},{:.6g},"
                             "{:.6g},{:.6g},{:.6g},{:.6g},{},{:.6g},{:.6g}\n",
                             m.file, f.thetaI, f.phiI, m.samples.size() + static_cast<std::size_t>(m.SkippedCount()), f.used,
                             m.SkippedCount(), f.otherSide, f.inCore, f.coreDeg, f.inPlane ? 1 : 0, ModelName(lm.kind),
                             hs ? lm.b0 : lm.a, hs ? lm.l : lm.b, hs ? lm.s : lm.g, FloorBsdf(lm), f.fit.rmsLog, f.fitShare,
                             f.dataCoverage, f.tis, f.fitTis, tablesTis, f.specularReflectance, traceThis ? traced.calls : 0,
                             traceThis ? ks.distance : NAN, traceThis ? stats::KolmogorovSmirnovCriticalValue(ks.count, 0.5) : NAN);
    }
  }

  // The node scalars.
  out << "\nTIS of the nodes (the table scalar; give the host this scatter fraction):\n  polar";
  for (int j = 0; j < kAzimuthNodeCount; ++j) out << fmt::format(" {:>8}", fmt::format("{:g}", j * kAzimuthNodeStep));
  out << "\n";
  for (int i = 0; i < kPolarNodeCount; ++i) {
    out << fmt::format("  {:>5g}", i * kPolarNodeStep);
    for (int j = 0; j < kAzimuthNodeCount; ++j) out << fmt::format(" {:8.5f}", nodes[static_cast<std::size_t>(i * kAzimuthNodeCount + j)].figures.tis);
    out << "\n";
  }
  PrintFigures(figures, model.maxAngle, "measurement", out);
  out << "The specular reflectance is not part of the tables, whose core is the fit of the scatter: give the host "
         "the specular part apart.\n";
  if (!o.report.empty()) {
    std::ofstream nodeCsv((std::filesystem::path(o.report) / "nodes.csv").string());
    nodeCsv << FiguresCsv(figures);
    out << fmt::format("Report written to {}.\n", o.report);
  }
  return failed == 0 ? kExitSuccess : kExitFailed;
}

}  // namespace tqln::tool
