/*
 * Turns command-line options into a synthetic goniometer measurement of a known surface and writes
 * one text file per incidence. The first function binds each option to a field of the caller's
 * options struct, so parsing fills the settings directly and range checks reject bad values before
 * any work starts. The second takes that filled struct, settles what the options leave as text or
 * lists (model, side, retro peak, incidences), has the samples made and writes them out. It must
 * run after parsing, since it relies on the checks made there. Problems go to the error stream
 * with an exit code, the closing summary to the other stream.
 */
#include "tools/tqln7316/import/MakeMeasurementCommand.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "tools/tqln7316/NumberChecks.h"
#include "tools/tqln7316/Text.h"

namespace tqln::tool {

// CLI11 keeps references to the fields of `o`, so `o` must outlive the parse. Its values must also
// be in place before this call, because capture_default_str reads them here for the help text.
CLI::App* AddMakeMeasurementCommand(CLI::App& app, MakeMeasurementOptions& o) {
  CLI::App* sub = app.add_subcommand(
      "make-measurement", "Write goniometer files of a synthetic measurement of a known surface, one per incidence.");
  sub->footer(
      "The surface is a lobe around the specular direction plus a Lambertian floor, as a BSDF in 1/sr of\n"
      "rho = |beta - beta0| (beta the scattered direction projected on the surface, beta0 the specular one):\n"
      "  harvey-shack  b0 (1 + (rho/l)^2)^(s/2) (--b0 --l --s; --l-y gives another width along y)\n"
      "  abg           A / (B + rho^g) (--A --B --g)\n"
      "  lambertian    the floor alone\n"
      "plus --floor (rho_d / pi). Samples lie on a grid of theta_s (from the normal) and phi_s, with none\n"
      "within --hole degrees of the specular direction, each times (1 + noise * N(0, 1)) from --seed.\n"
      "Files are named STEM_THETA_PHI.txt. Example:\n"
      "  tqln7316 make-measurement meas --model harvey-shack --b0 5 --l 0.02 --s -2 --incidence 0,10,20,30");
  sub->add_option("DIR", o.dir, "Folder to write the files into")->required();
  sub->add_option("--model", o.model, "harvey-shack, abg or lambertian")
      ->check(CLI::IsMember({"harvey-shack", "abg", "lambertian"}))
      ->capture_default_str();
  LobeModel& lobe = o.settings.surface.lobe;
  sub->add_option("--b0", lobe.b0, "harvey-shack: BSDF at specular, 1/sr")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--l", lobe.l, "harvey-shack: shoulder, direction cosines")->check(PositiveFiniteNumber())->capture_default_str();
  // The range excludes zero and positive slopes, so the lobe always falls off with rho.
  sub->add_option("--s", lobe.s, "harvey-shack: far slope (negative)")->check(FiniteNumber(-10, -0.01))->capture_default_str();
  // No default is captured, so the help shows none. The header comment written later mentions l_y
  // only when it is above 0.
  sub->add_option("--l-y", o.settings.surface.lY, "harvey-shack: shoulder along y when it differs from --l")
      ->check(FiniteNumber(0));
  sub->add_option("--A", lobe.a, "abg: A")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--B", lobe.b, "abg: B")->check(PositiveFiniteNumber())->capture_default_str();
  sub->add_option("--g", lobe.g, "abg: g")->check(FiniteNumber(0.1, 4))->capture_default_str();
  sub->add_option("--floor", lobe.floor, "Lambertian floor rho_d / pi, 1/sr")->check(FiniteNumber(0))->capture_default_str();
  // Taken as raw text: the pair is split and checked in RunMakeMeasurement, not by the parser.
  sub->add_option("--retro", o.retro, "PEAK,WIDTH: a retro-reflection peak toward the source (1/sr, direction cosines)");
  // The check applies to each angle of the list; stopping at 89 keeps grazing incidence out.
  sub->add_option("--incidence", o.polarAngles, "Incidence polar angles, degrees (comma separated)")
      ->delimiter(',')
      ->check(FiniteNumber(0, 89))
      ->capture_default_str();
  sub->add_option("--azimuth", o.azimuths, "Incidence azimuths phi_i toward the source, degrees (comma separated)")
      ->delimiter(',')
      ->check(FiniteNumber(-360, 360))
      ->capture_default_str();
  SyntheticGrid& g = o.settings.grid;
  sub->add_option("--theta-step", g.thetaStep, "Degrees between theta_s rows")->check(FiniteNumber(0.01, 30))->capture_default_str();
  sub->add_option("--phi-step", g.phiStep, "Degrees between phi_s columns")->check(FiniteNumber(0.1, 90))->capture_default_str();
  sub->add_option("--theta-max", g.thetaMax, "Largest theta_s from the normal, degrees")->check(FiniteNumber(1, 90))->capture_default_str();
  sub->add_option("--hole", g.hole, "No samples within this many degrees of the specular direction")
      ->check(FiniteNumber(0, 30))->capture_default_str();
  sub->add_flag("--in-plane", g.inPlane, "Only the plane of incidence");
  sub->add_option("--side", o.side, "reflect (theta_s below 90) or transmit (above 90, around the straight-through direction)")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  sub->add_option("--noise", o.settings.noise, "Relative noise, standard deviation")->check(FiniteNumber(0, 0.3))->capture_default_str();
  sub->add_option("--seed", o.settings.seed, "Seed of the noise")->capture_default_str();
  sub->add_option("--stem", o.stem, "File name stem")->capture_default_str();
  sub->add_option("--name", o.settings.sampleName, "Sample name written into the files");
  return sub;
}

// The options come by value, so the edits below to the settings leave the caller's struct as
// parsed.
int RunMakeMeasurement(MakeMeasurementOptions o, std::ostream& out, std::ostream& err) {
  SyntheticSettings& s = o.settings;
  // Any name other than abg and lambertian ends up as Harvey-Shack; the IsMember check on --model
  // is what keeps unknown names from getting here.
  s.surface.lobe.kind = o.model == "abg" ? LobeKind::kAbg : o.model == "lambertian" ? LobeKind::kNone : LobeKind::kHarveyShack;
  s.grid.transmit = o.side == "transmit";
  if (!o.retro.empty()) {
    double peak = 0, width = 0;
    char comma = 0;
    // "2,0.03" gives three conversions with ',' between. "2;0.03" also gives three, hence the test
    // of the separator. %lf accepts nan and inf too: !(peak > 0) is true for nan, where peak <= 0
    // would let it through, and isfinite stops inf.
    if (std::sscanf(o.retro.c_str(), "%lf%c%lf", &peak, &comma, &width) != 3 || comma != ',' || !(peak > 0) ||
        !(width > 0) || !std::isfinite(peak) || !std::isfinite(width)) {
      err << "--retro needs PEAK,WIDTH, two numbers above 0, such as 2,0.03.\n";
      // Returns before the folder is created, so a usage error leaves nothing on disk.
      return kExitUsage;
    }
    s.surface.retroPeak = peak;
    s.surface.retroWidth = width;
  }
  if (s.sampleName.empty()) s.sampleName = fmt::format("synthetic {}", LobeName(s.surface.lobe.kind));
  s.incidences.clear();
  // Polar angles 0,10 with azimuths 0,90 give three incidences: (0, 0), (10, 0) and (10, 90).
  for (double theta : o.polarAngles) {
    // At normal incidence the azimuth means nothing: one file.
    if (theta == 0) {
      s.incidences.emplace_back(0, 0);
      continue;
    }
    for (double phi : o.azimuths) s.incidences.emplace_back(theta, phi);
  }
  std::error_code ec;
  // A folder that already exists is not an error; the error_code overload reports failure without
  // throwing.
  std::filesystem::create_directories(o.dir, ec);
  if (ec) {
    err << "Could not create " << o.dir << ": " << ec.message() << ".\n";
    return kExitFailed;
  }
  // Every incidence is made and held in memory before the first file is written.
  const auto measured = MakeSyntheticMeasurement(s);
  const LobeModel& lobe = s.surface.lobe;
  // The same lines go into each file, recording the settings the samples came from.
  std::vector<std::string> comments = {"synthetic measurement made by tqln7316 make-measurement"};
  switch (lobe.kind) {
    case LobeKind::kHarveyShack:
      comments.push_back(fmt::format("model: Harvey-Shack b0 {:g} l {:g} s {:g}{}", lobe.b0, lobe.l, lobe.s,
                                     s.surface.lY > 0 ? fmt::format(" l_y {:g}", s.surface.lY) : ""));
      break;
    case LobeKind::kAbg: comments.push_back(fmt::format("model: ABg A {:g} B {:g} g {:g}", lobe.a, lobe.b, lobe.g)); break;
    case LobeKind::kNone: comments.push_back("model: Lambertian"); break;
  }
  comments.push_back(fmt::format("floor {:g} 1/sr, retro peak {:g} width {:g}", lobe.floor, s.surface.retroPeak,
                                 s.surface.retroWidth));
  comments.push_back(fmt::format("grid: theta_s step {:g} to {:g}, phi_s step {:g}{}, hole {:g} deg, noise {:g}, seed {}",
                                 s.grid.thetaStep, s.grid.thetaMax, s.grid.phiStep, s.grid.inPlane ? " (in plane only)" : "",
                                 s.grid.hole, s.noise, s.seed));
  long long samples = 0;
  for (const MeasuredIncidence& m : measured) {
    // {:g} drops trailing zeros: stem meas at (12.5, 0) becomes meas_12.5_0.txt. It keeps six
    // significant digits, so angles that differ only beyond those share a name.
    const std::string path =
        (std::filesystem::path(o.dir) / fmt::format("{}_{:g}_{:g}.txt", o.stem, m.thetaI, m.phiI)).string();
    std::string reason;
    // The first failure ends the run; files written before it stay in the folder.
    if (!WriteGoniometerFile(m, s.grid.transmit, comments, path, reason)) {
      err << "Could not write " << path << ": " << reason << ".\n";
      return kExitFailed;
    }
    samples += static_cast<long long>(m.samples.size());
  }
  out << fmt::format("Wrote {} of {} samples in all to {}.\n", Count(static_cast<long long>(measured.size()), "file", "files"),
                     Grouped(samples), o.dir);
  return kExitSuccess;
}

}  // namespace tqln::tool
