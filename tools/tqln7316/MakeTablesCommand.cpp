#include "tools/tqln7316/MakeTablesCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "scatter/Angles.h"
#include "tables/TableNumber.h"
#include "tools/tqln7316/CheckCommand.h"
#include "tools/tqln7316/NumberChecks.h"
#include "tools/tqln7316/Text.h"

namespace tqln::tool {
namespace {

// Scatter angles reach 180 degrees at most.
constexpr double kLargestMaxAngle = 180.0;
// Rayleigh-Rice holds for smooth surfaces: (4 pi sigma cos(theta_i) / lambda)^2 below this.
constexpr double kSmoothSurfaceLimit = 0.1;
// A table holds all of its node's scatter when --max-angle cuts off less than this share.
constexpr double kWholeShare = 0.9999;
// Below these the redrawn share and row 50's share are not worth a line.
constexpr double kWorthNaming = 1e-6;
constexpr double kPercent = 100.0;

const std::map<std::string, ModelKind> kModels = {
    {"gaussian", ModelKind::kGaussian},       {"abg", ModelKind::kAbg},
    {"elliptical", ModelKind::kElliptical},   {"lambertian", ModelKind::kLambertian},
    {"harvey-shack", ModelKind::kHarveyShack}, {"k-correlation", ModelKind::kKCorrelation}};

// Writes `text` beside `path` and renames it into place, so that the file is
// never seen half written.
bool WriteFileWhole(const std::filesystem::path& path, const std::string& text, std::string& reason) {
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      reason = "it can't be written";
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    reason = error.message();
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

// Refuses a report path that can't be written or would replace a table
// file, before the work starts.
bool CheckReportPath(const MakeTablesOptions& o, std::ostream& err) {
  const std::filesystem::path path(o.report);
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code error;
  if (!std::filesystem::is_directory(parent, error)) {
    err << "The report can't be written to " << o.report << ": there is no directory " << parent.string() << ".\n";
    return false;
  }
  if (std::filesystem::is_directory(path, error)) {
    err << "The report can't be written to " << o.report << ": that is a directory.\n";
    return false;
  }
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  for (int position = 0; position < kTableCount; ++position) {
    const auto table = std::filesystem::weakly_canonical(TableFilePath(o.dir, TableNumberAt(position)), error);
    if (!error && table == target) {
      err << "The report would replace the table file " << table.string() << "; give it another name.\n";
      return false;
    }
  }
  return true;
}

// The node whose figure is farthest off, by `distance`.
const NodeFigures& Worst(const std::vector<NodeFigures>& all,
                         const std::function<double(const NodeFigures&)>& distance) {
  return *std::max_element(all.begin(), all.end(),
                           [&](const NodeFigures& a, const NodeFigures& b) { return distance(a) < distance(b); });
}

void PrintFigures(const MakeTablesOptions& o, const std::vector<NodeFigures>& all, std::ostream& out) {
  const NodeFigures& ks = Worst(all, [](const NodeFigures& f) { return f.ks; });
  const NodeFigures& mean = Worst(all, [](const NodeFigures& f) { return std::fabs(f.meanRatio - 1); });
  const NodeFigures& rms = Worst(all, [](const NodeFigures& f) { return std::fabs(f.rmsRatio - 1); });
  constexpr double kModelTail = 0.001;
  const NodeFigures& tail = Worst(all, [](const NodeFigures& f) { return std::fabs(f.tailMass - kModelTail); });
  out << fmt::format(
      "The plug-in's scatter angles against the model, worst of the 35 nodes: KS distance {:.4f} (table {}); mean "
      "angle {:.4f} (table {}) and rms angle {:.4f} (table {}) times the model's; {:.3f} % of the rays above the "
      "model's 99.9 % angle (table {}), where the model has 0.1 %.\n",
      ks.ks, ks.table, mean.meanRatio, mean.table, rms.rmsRatio, rms.table, tail.tailMass * kPercent, tail.table);
  const NodeFigures& row50 = Worst(all, [](const NodeFigures& f) { return f.row50Share; });
  if (row50.row50Share > kWorthNaming) {
    const NodeFigures& az = Worst(all, [](const NodeFigures& f) { return f.azimuthKsBeyond50; });
    out << fmt::format(
        "Row 50 gives the azimuth of every ray at 50 degrees or more: up to {:.3f} % of the rays (table {}). There "
        "one row holds all of the model's azimuths; the rays' azimuths depart from the model's by a KS distance of "
        "up to {:.4f} in 10-degree bands (table {}).\n",
        row50.row50Share * kPercent, row50.table, az.azimuthKsBeyond50, az.table);
  }
  const NodeFigures& redrawn = Worst(all, [](const NodeFigures& f) { return f.redrawn; });
  if (redrawn.redrawn > kWorthNaming) {
    out << fmt::format(
        "The side test draws up to {:.3f} % of the candidates again (table {}): from row 50 they can fall below the "
        "surface. The polar rows are weighted for it, so that the rays kept follow the model's scatter angle.\n",
        redrawn.redrawn * kPercent, redrawn.table);
  }
  const NodeFigures& held = Worst(all, [](const NodeFigures& f) { return 1 - f.heldShare; });
  if (held.heldShare < kWholeShare) {
    out << fmt::format(
        "--max-angle {:g} cuts off up to {:.2f} % of the total integrated scatter (table {}); the tables hold the "
        "rest, normalised.\n",
        o.parameters.maxAngle, (1 - held.heldShare) * kPercent, held.table);
  }
}

}  // namespace

std::string FiguresCsv(const std::vector<NodeFigures>& figures) {
  std::string text =
      "table,incidence_polar_deg,incidence_azimuth_deg,tis,share_within_max_angle,ks_distance,mean_ratio,rms_ratio,"
      "share_above_model_p999,row50_share,redrawn_share,azimuth_ks_beyond_50\n";
  for (const NodeFigures& f : figures) {
    text += fmt::format("{},{:g},{:g},{:.9g},{:.9g},{:.6g},{:.9g},{:.9g},{:.6g},{:.6g},{:.6g},{:.6g}\n", f.table,
                        f.polarDeg, f.azimuthDeg, f.tis, f.heldShare, f.ks, f.meanRatio, f.rmsRatio, f.tailMass,
                        f.row50Share, f.redrawn, f.azimuthKsBeyond50);
  }
  return text;
}

CLI::App* AddMakeTablesCommand(CLI::App& app, MakeTablesOptions& o) {
  CLI::App* sub = app.add_subcommand("make-tables", "Write a complete table set built from an analytic scatter model.");
  sub->footer(
      "Frame: scatter angles theta are measured from the ray the host passes, azimuths phi in the tables' frame\n"
      "(phi = 0 scatters toward -x at normal incidence, phi = 90 toward +y). The tables are built for incidences\n"
      "in the first quadrant and the plug-in mirrors them into the others, so it takes every surface as\n"
      "symmetric about the x and y axes: a model that is not (elliptical with --orientation other than 0 or 90)\n"
      "is refused, unless --symmetrise builds the mean of it and its mirror image.\n"
      "Side: a set holds the scatter about the ray the host passes (the specular direction) into the half-space\n"
      "the surface normal points to; the plug-in draws again every candidate on the other side. Give the surface\n"
      "the normal that points out of the side the scattered light leaves: toward the incoming light for --side\n"
      "reflect, away from it into the far medium for --side transmit. A set serves one side; in the tables'\n"
      "frame both are built over z >= 0, and only reflect admits k-correlation.\n"
      "Models, as the intensity per solid angle, BSDF * cos(theta_s) with theta_s from the normal; beta and\n"
      "beta0 are the projections of the scattered ray and of the passed ray on the surface:\n"
      "  gaussian       intensity --peak * exp(-theta^2 / (2 sigma^2)), the same at every azimuth;\n"
      "  abg            BSDF = A / (B + |beta - beta0|^g);\n"
      "  harvey-shack   BSDF = b0 [1 + (|beta - beta0| / l)^2]^(s/2), b0 in 1/sr, l in direction cosines;\n"
      "                 abg with g = 2 is harvey-shack with b0 = A / B, l = sqrt(B), s = -2;\n"
      "  lambertian     BSDF = rho / pi;\n"
      "  k-correlation  BRDF = (16 pi^2 / lambda^4) cos(theta_i) cos(theta_s) Q S2(|beta - beta0| / lambda), the\n"
      "                 Rayleigh-Rice BRDF of the surface spectrum S2(f) = A / [1 + (B f)^2]^(C/2) (A in um^4,\n"
      "                 B in um, f in cycles/um); --psd-1d takes the two-sided profile spectrum's A, B, C; a\n"
      "                 warning when (4 pi sigma cos(theta_i) / lambda)^2 > 0.1, beyond the smooth-surface limit;\n"
      "  elliptical     BSDF = --peak * exp(-(u/s1)^2/2 - (v/s2)^2/2), (u, v) = beta - beta0 along and across the\n"
      "                 surface azimuth --orientation; s1, s2 are --sigma-major and --sigma-minor: a width of\n"
      "                 w degrees spans w * pi / 180 in direction cosines.\n"
      "  --floor RHO adds a Lambertian floor, BSDF RHO / pi, to any of them.\n"
      "Table scalar: the node's total integrated scatter, the integral of its BSDF over the projected solid\n"
      "angle of the half-space (|beta| <= 1), with the amplitudes given.\n"
      "Entries: the distribution is cut off above --max-angle (the half-space ends at 90 degrees plus the\n"
      "incidence angle). The plug-in's scatter angle is a function of its polar draw: the first percent spread\n"
      "over the cone up to entry 1, linear between the entries above. The entries make that function as close\n"
      "to the model's quantile function as 101 entries allow in mean square, the Wasserstein-2 distance of the\n"
      "two scatter angles, which keeps mean and rms angle close to the model's; entry 100 is tied to entry 99\n"
      "so that the last percent, which the plug-in spreads evenly from entry 99 to entry 100, puts 0.1 % of the\n"
      "rays above the model's 99.9 % angle, as the model does, though never beyond its largest angle. The\n"
      "figures printed compare the scatter angle over the plug-in's 32,767 equally likely polar draws, computed\n"
      "from the entries, with the model's: the KS distance, the ratios of mean and rms angle and the share\n"
      "above the model's 99.9 % angle. The model's distribution is inverted to about 1e-10 degrees; azimuth\n"
      "entries are its exact quantiles, held as floats (about 1.5e-5 degrees near 360).\n"
      "Wide angles: beyond the cone limit of 40.55 degrees the plug-in tilts by the cosine of the drawn angle.\n"
      "Every angle of 50 degrees or more takes its azimuth from row 50, which holds the azimuths of all of the\n"
      "model's scatter there. At oblique incidence such candidates can fall below the surface and are drawn\n"
      "again; the polar entries there are weighted by 1 / the share kept, so that the rays kept follow the\n"
      "model's scatter angle. What stays off (the azimuth beyond 50 degrees, the share drawn again) is printed.\n"
      "--report FILE.csv writes the figures of every node. A directory that already holds a table set is only\n"
      "overwritten with --force.");
  sub->add_option("DIR", o.dir, "Table root directory to write (the files go into its ZEV folder)")->required();
  sub->add_option("--model", o.model,
                  "Scatter model: gaussian, abg, harvey-shack, lambertian, k-correlation or elliptical")
      ->required()
      ->check(CLI::IsMember({"gaussian", "abg", "harvey-shack", "lambertian", "k-correlation", "elliptical"}));
  sub->add_option("--side", o.side,
                  "reflect or transmit: which scatter the set holds, and so which normal the host gives")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  sub->add_option("--sigma", o.parameters.sigma, "gaussian: width in degrees")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--sigma-growth", o.parameters.sigmaGrowth,
                  "gaussian, elliptical: widths grow by this many degrees per degree of incidence polar angle")
      ->check(FiniteNumber(0))->capture_default_str();
  sub->add_option("--peak", o.parameters.peak,
                  "gaussian: intensity at theta = 0; elliptical: BSDF at its centre; in 1/sr")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--A", o.parameters.a, "abg: A")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--B", o.parameters.b, "abg: B")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--g", o.parameters.g, "abg: g")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--b0", o.parameters.b0, "harvey-shack: BSDF at the specular direction, 1/sr")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--l", o.parameters.l, "harvey-shack: shoulder, in direction cosines")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--s", o.parameters.s, "harvey-shack: far log-log slope")
      ->check(FiniteNumber(-HUGE_VAL, 0))->capture_default_str();
  sub->add_option("--rho", o.parameters.rho, "lambertian: total reflectance (or transmittance)")
      ->check(FiniteNumber(0, 1))->capture_default_str();
  sub->add_option("--psd-A", o.parameters.psdA, "k-correlation: spectrum amplitude A, um^4 (um^3 with --psd-1d)")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--psd-B", o.parameters.psdB, "k-correlation: correlation length B, um")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--psd-C", o.parameters.psdC, "k-correlation: spectral exponent C")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_flag("--psd-1d", o.parameters.psdOneDimensional,
                "k-correlation: A, B, C are the two-sided profile spectrum's, converted to the surface's");
  sub->add_option("--wavelength", o.parameters.wavelength, "k-correlation: wavelength, um")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--reflectance", o.parameters.reflectance, "k-correlation: Q, about the specular reflectance")
      ->check(FiniteNumber(0, 1))->capture_default_str();
  sub->add_option("--sigma-major", o.parameters.sigmaMajor, "elliptical: width along the orientation, degrees")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--sigma-minor", o.parameters.sigmaMinor, "elliptical: width across it, degrees")
      ->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--orientation", o.parameters.orientation,
                  "elliptical: azimuth of the major axis on the surface, degrees from +x (0 or 90 unless --symmetrise)")
      ->check(FiniteNumber())->capture_default_str();
  sub->add_flag("--symmetrise", o.parameters.symmetrise,
                "elliptical: build the mean of the ellipse and its mirror image about the x axis, which the "
                "plug-in can serve");
  sub->add_option("--floor", o.parameters.floor, "Lambertian floor added to the model: its total reflectance")
      ->check(FiniteNumber(0, 1))->capture_default_str();
  sub->add_option("--max-angle", o.parameters.maxAngle,
                  "Largest scatter angle in degrees; above the cone limit (40.55) the plug-in tilts by cos(theta), "
                  "from 50 every angle takes row 50's azimuths")
      ->check(FiniteNumber(0.1, kLargestMaxAngle))->capture_default_str();
  sub->add_option("--report", o.report, "Write the figures of every node against the model to this CSV file");
  sub->add_flag("--force", o.force, "Overwrite a table set already in DIR");
  sub->add_option("--threads", o.threads, "Threads to build with (default: all cores)");
  return sub;
}

int RunMakeTables(MakeTablesOptions o, std::ostream& out, std::ostream& err) {
  o.parameters.kind = kModels.at(o.model);
  o.parameters.side = o.side == "transmit" ? ScatterSide::kTransmit : ScatterSide::kReflect;
  if (TableFilePath(o.dir, kFirstTableNumber).empty()) {
    err << fmt::format("The directory name is {} characters long; the plug-in accepts at most 379.\n", o.dir.size());
    return kExitUsage;
  }
  if (o.parameters.kind == ModelKind::kKCorrelation && o.parameters.side != ScatterSide::kReflect) {
    err << "The k-correlation model is a Rayleigh-Rice BRDF: it describes reflection only (--side reflect).\n";
    return kExitUsage;
  }
  if (!MirrorSymmetric(o.parameters)) {
    err << fmt::format(
        "An elliptical lobe at --orientation {:g} is not symmetric about the surface's x and y axes, and the "
        "plug-in mirrors first-quadrant tables into the other quadrants: at incidences outside the first quadrant "
        "it would turn the major axis to {:g} degrees. Use --orientation 0 or 90, or add --symmetrise to build the "
        "mean of the ellipse and its mirror image at {:g} degrees.\n",
        o.parameters.orientation, -o.parameters.orientation, -o.parameters.orientation);
    return kExitUsage;
  }
  if (!o.report.empty() && !CheckReportPath(o, err)) return kExitFailed;
  if (!o.force) {
    for (int position = 0; position < kTableCount; ++position) {
      const std::string path = TableFilePath(o.dir, TableNumberAt(position));
      if (std::filesystem::exists(path)) {
        err << "The directory " << o.dir << " already holds a table set (" << path
            << " exists). Add --force to overwrite it.\n";
        return kExitFailed;
      }
    }
  }
  constexpr double kQuarterTurn = 90.0;
  if (o.parameters.kind == ModelKind::kElliptical && o.parameters.symmetrise &&
      std::fmod(o.parameters.orientation, kQuarterTurn) != 0) {
    out << fmt::format(
        "Note: --symmetrise builds the mean of the ellipse at {:g} degrees and its mirror image at {:g} degrees: "
        "two crossed lobes of half the height, which the plug-in serves alike in every quadrant.\n",
        o.parameters.orientation, -o.parameters.orientation);
  }
  if (o.parameters.kind == ModelKind::kKCorrelation) {
    const double sigma = SpectrumRoughness(TwoDimensionalSpectrum(o.parameters), o.parameters.wavelength);
    const double phase = 4 * kPi * sigma / o.parameters.wavelength;
    if (phase * phase > kSmoothSurfaceLimit) {
      out << fmt::format(
          "Warning: the surface is rough for Rayleigh-Rice: sigma = {:.4g} um gives (4 pi sigma cos(theta_i) / "
          "lambda)^2 = {:.3g} at normal incidence, above the smooth-surface limit of {:g}.\n",
          sigma, phase * phase, kSmoothSurfaceLimit);
    }
  }
  if (o.parameters.maxAngle > ConeLimitAngle()) {
    out << fmt::format("Note: scatter angles up to {:g} degrees go beyond the cone limit of {:.2f} degrees; there the "
                  "plug-in tilts with S = cos(theta).\n",
                  o.parameters.maxAngle, ConeLimitAngle());
  }

  std::vector<TableContents> tables(kTableCount);
  std::vector<NodeFigures> figures(kTableCount);
  const unsigned threads = std::clamp(o.threads == 0 ? std::thread::hardware_concurrency() : o.threads, 1u,
                                      static_cast<unsigned>(kTableCount));
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int position = next++; position < kTableCount; position = next++) {
        NodeTable built = BuildNodeTable(o.parameters, TableNumberAt(position));
        tables[static_cast<std::size_t>(position)] = std::move(built.table);
        figures[static_cast<std::size_t>(position)] = built.figures;
      }
    });
  }
  for (auto& w : workers) w.join();
  // A model that puts nothing within --max-angle (a reflectance of 0, say)
  // has no distribution to tabulate.
  for (const NodeFigures& f : figures) {
    if (!(f.tis * f.heldShare > 0)) {
      err << fmt::format("The model scatters nothing within --max-angle at table {}; no table set is written.\n",
                         f.table);
      return kExitFailed;
    }
  }

  for (int position = 0; position < kTableCount; ++position) {
    const std::string path = TableFilePath(o.dir, TableNumberAt(position));
    std::string reason;
    if (!WriteTableFile(path, tables[static_cast<std::size_t>(position)], reason)) {
      err << "Could not write " << path << ": " << reason << ".\n";
      return kExitFailed;
    }
  }
  const auto& first = tables.front().polar;
  out << fmt::format("Wrote 35 tables of the {} model to {}.\n", o.model.c_str(),
                std::filesystem::path(TableFilePath(o.dir, kFirstTableNumber)).parent_path().c_str());
  out << fmt::format("At normal incidence half the rays scatter within {:.3f} degrees and 90% within {:.3f} degrees.\n",
                first[50], first[90]);
  out << fmt::format("Total integrated scatter (the table scalar): {:.6g} at normal incidence, {:.6g} at 20 degrees.\n",
                tables.front().scalar, tables[static_cast<std::size_t>(TablePosition(501))].scalar);
  PrintFigures(o, figures, out);
  if (!o.report.empty()) {
    std::string reason;
    if (!WriteFileWhole(o.report, FiguresCsv(figures), reason)) {
      err << "Could not write the report " << o.report << ": " << reason << ".\n";
      return kExitFailed;
    }
    out << "The figures of every node are in " << o.report << ".\n";
  }
  return kExitSuccess;
}

}  // namespace tqln::tool
