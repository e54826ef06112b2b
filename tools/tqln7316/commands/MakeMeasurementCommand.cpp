/*
 * Declares the options of make-measurement and runs it: a chosen surface model is turned into
 * synthetic samples and written as goniometer files. Setup binds the command-line options to a
 * MakeMeasurementOptions, which the run receives as its own copy. The run completes the settings
 * in that copy step by step (surface, sample name, incidences), makes the measurement from them,
 * then writes one file for each measured incidence. Bad input and failed writes leave as
 * exceptions; a run that reaches its end prints one line and returns success.
 */
#include "tools/tqln7316/commands/MakeMeasurementCommand.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/commands/ModelArguments.h"
#include "tools/tqln7316/import/ModelFiles.h"
#include "tools/tqln7316/text/Counts.h"
#include "tools/tqln7316/commands/ExitStatus.h"

namespace tqln::tool {

// Parsing stores values straight into the fields behind `o`, so the defaults are the member
// initialisers of the option structs. capture_default_str copies the value a field holds at this
// moment into the help text, so a default must be in place before its option is added.
void SetupMakeMeasurementCommand(CLI::App& sub, CommandRunner& runner) {
  const auto o = runner.BindOptions<MakeMeasurementOptions>(sub, RunMakeMeasurement);
  sub.description("Write goniometer files of a synthetic measurement of a known surface, one per incidence.");
  sub.footer(
      std::string(ModelHelp()) +
      "The surface is one of the BSDF models above (not gaussian, an intensity) about the specular direction of\n"
      "each incidence (--side transmit: about the straight-through ray, on the back side). Samples lie on a grid\n"
      "of theta_s (from the normal) and phi_s, none within --hole degrees of the specular direction, each times\n"
      "(1 + noise * N(0, 1)) from --seed; --retro adds a retro-reflection peak toward the source. --max-angle\n"
      "plays no part. Files are named STEM_THETA_PHI.txt.\n"
      "Example: tqln7316 make-measurement meas --model harvey-shack --b0 5 --l 0.02 --s -2 --incidence 0,10,20,30");
  sub.add_option("DIR", o->dir, "Folder to write the files into")->required();
  AddModelOptions(sub, o->model);
  sub.add_option("--retro", o->retro, "PEAK,WIDTH: a retro-reflection peak toward the source (1/sr, direction cosines)");
  // The delimiter splits one argument into several values, and the range check is applied to each
  // of them: 0,10,95 is refused because of the 95.
  sub.add_option("--incidence", o->polarAngles, "Incidence polar angles, degrees (comma separated)")
      ->delimiter(',')
      ->check(FiniteNumber(0, 89))
      ->capture_default_str();
  sub.add_option("--azimuth", o->azimuths, "Incidence azimuths phi_i toward the source, degrees (comma separated)")
      ->delimiter(',')
      ->check(FiniteNumber(-360, 360))
      ->capture_default_str();
  // A reference into the bound options, not a copy: the grid options below must write to the
  // settings the run will see.
  SyntheticGrid& g = o->settings.grid;
  sub.add_option("--theta-step", g.thetaStep, "Degrees between theta_s rows")->check(FiniteNumber(0.01, 30))->capture_default_str();
  sub.add_option("--phi-step", g.phiStep, "Degrees between phi_s columns")->check(FiniteNumber(0.1, 90))->capture_default_str();
  sub.add_option("--theta-max", g.thetaMax, "Largest theta_s from the normal, degrees")->check(FiniteNumber(1, 90))->capture_default_str();
  sub.add_option("--hole", g.hole, "No samples within this many degrees of the specular direction")
      ->check(FiniteNumber(0, 30))
      ->capture_default_str();
  sub.add_flag("--in-plane", g.inPlane, "Only the plane of incidence");
  sub.add_option("--noise", o->settings.noise, "Relative noise, standard deviation")->check(FiniteNumber(0, 0.3))->capture_default_str();
  sub.add_option("--seed", o->settings.seed, "Seed of the noise, a whole number from 0 to 18446744073709551615")
      ->transform(UnsignedWhole64())
      ->capture_default_str();
  sub.add_option("--stem", o->stem, "File name stem")->capture_default_str();
  sub.add_option("--name", o->settings.sampleName, "Sample name written into the files");
}

namespace {

// The surface measured: a BSDF model, and a retro-reflection peak when
// --retro gives PEAK,WIDTH.
void SetSurface(MakeMeasurementOptions& o) {
  SyntheticSettings& s = o.settings;
  // Comes first because the kind, the side and the parameters copied below are all read from
  // o.model after it.
  ResolveModelWithFiles(o.model);
  if (o.model.parameters.kind == ModelKind::kGaussian) {
    throw std::invalid_argument(
        "The gaussian model is an intensity about the passed ray, not a BSDF; measure another model.");
  }
  // Copied before the early return, since a surface without a retro peak needs the model and the
  // side as well.
  s.surface.model = o.model.parameters;
  s.grid.transmit = o.model.parameters.side == ScatterSide::kTransmit;
  if (o.retro.empty()) return;
  double peak = 0, width = 0;
  char comma = 0;
  // The %c takes whatever character follows the first number, so 2;0.03 reads three items and is
  // refused by the comma test. It skips no blanks, so "2 ,0.03" fails too, while "2, 0.03" passes
  // because %lf does skip them. Written as !(x > 0), the tests also refuse NaN, which sscanf can
  // read; infinity is above 0 and needs isfinite.
  if (std::sscanf(o.retro.c_str(), "%lf%c%lf", &peak, &comma, &width) != 3 || comma != ',' || !(peak > 0) ||
      !(width > 0) || !std::isfinite(peak) || !std::isfinite(width)) {
    throw std::invalid_argument("--retro needs PEAK,WIDTH, two numbers above 0, such as 2,0.03.");
  }
  s.surface.retroPeak = peak;
  s.surface.retroWidth = width;
}

// Every polar angle at every azimuth; at normal incidence the azimuth means
// nothing: one file.
std::vector<std::pair<double, double>> IncidencesOf(const MakeMeasurementOptions& o) {
  std::vector<std::pair<double, double>> incidences;
  for (double theta : o.polarAngles) {
    // An exact comparison: only a polar angle of 0 collapses to a single incidence. Angles 0,10,20
    // with azimuths 0,90 give 1 + 2 * 2 = 5 incidences.
    if (theta == 0) {
      incidences.emplace_back(0, 0);
      continue;
    }
    for (double phi : o.azimuths) incidences.emplace_back(theta, phi);
  }
  return incidences;
}

// The files' comment lines: what made them, from which surface, on which grid.
std::vector<std::string> Comments(const MakeMeasurementOptions& o) {
  // Reads the model from the settings rather than from o.model, so SetSurface must have run
  // before.
  const SyntheticSettings& s = o.settings;
  const ModelParameters& p = s.surface.model;
  std::vector<std::string> comments = {"synthetic measurement made by tqln7316 make-measurement"};
  switch (p.kind) {
    case ModelKind::kHarveyShack:
      comments.push_back(fmt::format("model: harvey-shack b0 {:g} l {:g} s {:g}", p.b0, p.l, p.s));
      break;
    case ModelKind::kAbg:
      comments.push_back(fmt::format("model: abg A {:g} B {:g} g {:g}", p.a, p.b, p.g));
      break;
    case ModelKind::kElliptical:
      comments.push_back(fmt::format("model: elliptical peak {:g} sigma-major {:g} sigma-minor {:g} orientation {:g}",
                                     p.peak, p.sigmaMajor, p.sigmaMinor, p.orientation));
      break;
    // Kinds without a case of their own are recorded by the model's name alone, without
    // parameters.
    default:
      comments.push_back("model: " + o.model.model);
      break;
  }
  comments.push_back(fmt::format("floor (total reflectance) {:g}, retro peak {:g} width {:g}", p.floor,
                                 s.surface.retroPeak, s.surface.retroWidth));
  comments.push_back(fmt::format("grid: theta_s step {:g} to {:g}, phi_s step {:g}{}, hole {:g} deg, noise {:g}, seed {}",
                                 s.grid.thetaStep, s.grid.thetaMax, s.grid.phiStep, s.grid.inPlane ? " (in plane only)" : "",
                                 s.grid.hole, s.noise, s.seed));
  return comments;
}

// A file an incidence; the samples written in all.
long long WriteFiles(const MakeMeasurementOptions& o, const std::vector<MeasuredIncidence>& measured) {
  const std::vector<std::string> comments = Comments(o);
  long long samples = 0;
  for (const MeasuredIncidence& m : measured) {
    // {:g} drops trailing zeros: with the default stem, angles 10 and 0 give measurement_10_0.txt,
    // and 12.5 and 90 give measurement_12.5_90.txt.
    const std::string path =
        (std::filesystem::path(o.dir) / fmt::format("{}_{:g}_{:g}.txt", o.stem, m.thetaI, m.phiI)).string();
    std::string reason;
    // The first file that fails ends the run; files written before it stay in the folder.
    if (!WriteGoniometerFile(m, o.settings.grid.transmit, comments, path, reason)) {
      throw std::runtime_error("Could not write " + path + ": " + reason + ".");
    }
    samples += static_cast<long long>(m.samples.size());
  }
  return samples;
}

}  // namespace

int RunMakeMeasurement(MakeMeasurementOptions o, std::ostream& out, std::ostream&) {
  // Runs before the folder is created, so a refused model or --retro leaves nothing on disk.
  SetSurface(o);
  SyntheticSettings& s = o.settings;
  if (s.sampleName.empty()) s.sampleName = "synthetic " + o.model.model;
  s.incidences = IncidencesOf(o);
  std::error_code ec;
  // A folder that already exists is no error here. The error_code form keeps the library from
  // throwing its own exception, so the message below can name the folder.
  std::filesystem::create_directories(o.dir, ec);
  if (ec) throw std::runtime_error("Could not create " + o.dir + ": " + ec.message() + ".");
  // Needs the surface, sample name and incidences set above, as it is given nothing but the
  // settings.
  const auto measured = MakeSyntheticMeasurement(s);
  const long long samples = WriteFiles(o, measured);
  out << fmt::format("Wrote {} of {} samples in all to {}.\n", Count(static_cast<long long>(measured.size()), "file", "files"),
                     Grouped(samples), o.dir);
  return kExitSuccess;
}

}  // namespace tqln::tool
