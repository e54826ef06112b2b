/*
 * Builds the scatter model's command-line options from one parameter table and explains them in a
 * help text. AddModelOptions walks the table, whose entries say which field to fill and how to
 * check the text, then adds the rules that tie options to one another. ModelOfCommandLine runs the
 * same declarations over a recorded make-tables line, so that it is read under the rules that hold
 * for a new one.
 */
#include "tools/tqln7316/commands/ModelArguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>

#include "tools/tqln7316/commands/NumberChecks.h"
#include "tools/tqln7316/synthesis/ModelParameterTable.h"

namespace tqln::tool {

// Parses into a model of its own and copies it to options as the last step, so each return of
// false leaves the caller's value alone. --model is not required here: a line without it parses,
// and the empty name is turned away afterwards.
bool ModelOfCommandLine(const std::vector<std::string>& commandLine, ModelOptions& options) {
  if (commandLine.size() < 2 || commandLine[1] != "make-tables") return false;
  CLI::App app;
  ModelOptions read;
  AddModelOptions(app, read, false);
  // The set's folder and make-tables' other options are not the model's.
  app.allow_extras();
  // Drops the tool's name and the command: from "tqln7316 make-tables tables --model abg" it keeps
  // "tables", which ends among the extras, and the model option. The size check above keeps
  // begin() + 2 within the vector.
  std::vector<std::string> arguments(commandLine.begin() + 2, commandLine.end());
  std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
  try {
    // ParseError is the base of CLI11's parse exceptions, the one for --help included, so a
    // recorded line that asks for help gives false too.
    app.parse(arguments);
  } catch (const CLI::ParseError&) {
    return false;
  }
  if (read.model.empty()) return false;
  options = read;
  return true;
}

const char* ModelHelp() {
  return "Frame: scatter angles theta are measured from the ray the host passes, azimuths phi in the tables' frame\n"
         "(phi = 0 scatters toward -x at normal incidence, phi = 90 toward +y). The tables are built for incidences\n"
         "in the first quadrant and the plug-in mirrors them into the others, so it takes every surface as\n"
         "symmetric about the x and y axes: a model that is not (elliptical with --orientation other than 0 or 90)\n"
         "is refused, unless --symmetrise builds the mean of it and its mirror image.\n"
         "Side: a set holds the scatter about the ray the host passes (the specular direction) into the half-space\n"
         "the surface normal points to; the plug-in draws again every candidate on the other side. Give the surface\n"
         "the normal that points out of the side the scattered light leaves: toward the incoming light for --side\n"
         "reflect, away from it into the far medium for --side transmit. A set serves one side; in the tables'\n"
         "frame both are built over z >= 0, and only reflect admits k-correlation and particles.\n"
         "Models, as the intensity per solid angle, BSDF * cos(theta_s) with theta_s from the normal; beta and\n"
         "beta0 are the projections of the scattered ray and of the passed ray on the surface:\n"
         "  gaussian       intensity --peak * exp(-theta^2 / (2 sigma^2)), the same at every azimuth;\n"
         "  abg            BSDF = A / (B + |beta - beta0|^g);\n"
         "  harvey-shack   BSDF = b0 [1 + (|beta - beta0| / l)^2]^(s/2), b0 in 1/sr, l in direction cosines;\n"
         "                 abg with g = 2 is harvey-shack with b0 = A / B, l = sqrt(B), s = -2;\n"
         "  lambertian     BSDF = rho / pi;\n"
         "  k-correlation  BRDF = (16 pi^2 / lambda^4) cos(theta_i) cos(theta_s) Q S2(|beta - beta0| / lambda), the\n"
         "                 Rayleigh-Rice BRDF of the surface spectrum S2(f) = A / [1 + (B f)^2]^(C/2) (A in um^4,\n"
         "                 B in um, f in cycles/um); --psd-1d one-sided|two-sided takes a profile spectrum's A, B, C;\n"
         "                 Q is the constant --reflectance, or with --index N,K Rayleigh-Rice's polarisation factor of\n"
         "                 the material for --polarisation s, p or unpolarised light (its Fresnel reflectance only as\n"
         "                 the angles go to 0); the surface's rms roughness sigma is printed, with a warning when\n"
         "                 (4 pi sigma cos(theta_i) / lambda)^2 > 0.1, beyond the smooth-surface limit;\n"
         "  elliptical     BSDF = --peak * exp(-(u/s1)^2/2 - (v/s2)^2/2), (u, v) = beta - beta0 along and across the\n"
         "                 surface azimuth --orientation; s1, s2 are --sigma-major and --sigma-minor: a width of\n"
         "                 w degrees spans w * pi / 180 in direction cosines.\n"
         "  particulate    the particles of cleanliness level L (--cleanliness) on the surface, IEST-STD-CC1246D's\n"
         "                 log10 N(D) = s (log10^2 L - log10^2 D) (N per 0.1 m^2 of diameter D um or more, s\n"
         "                 --particle-slope) from --particle-diameters MIN,MAX (1 um to L um unless given), each a Mie\n"
         "                 sphere of --particle-index at --wavelength on the substrate, four paths summed incoherently:\n"
         "                 BRDF = N_A / (k^2 cos(theta_i) cos(theta_s)) [F(g1) + R(theta_i) F(g2) + R(theta_s) F(g3)\n"
         "                 + R(theta_i) R(theta_s) F(g4)], F = (|S1|^2 + |S2|^2) / 2 over the sizes, N_A the particles\n"
         "                 per area, k = 2 pi / lambda, g1..g4 the angles from the beam or its mirror image to the\n"
         "                 scattered direction or its mirror image (the particle lit by the beam and by its\n"
         "                 reflection, seen directly and in the substrate); R the substrate's reflectance: with\n"
         "                 --index N,K its Fresnel reflectance of unpolarised light, otherwise the constant\n"
         "                 --reflectance. The particles' index defaults to 1.53 + 0.008i, the dust-like aerosol of\n"
         "                 the World Climate Programme's standard (silicate mineral dust, what most settles on\n"
         "                 optics) in the visible. Reflection only: particles on a window (--side transmit) are\n"
         "                 refused.\n"
         "  --floor RHO adds a Lambertian floor, BSDF RHO / pi, to any of them; --particles L adds the particulate\n"
         "  model's particles of level L (with the same --particle-* options and substrate).\n"
         "Table scalar: the node's total integrated scatter, the integral of its BSDF over the projected solid\n"
         "angle of the half-space (|beta| <= 1), with the amplitudes given.\n";
}

namespace {

// A number as the parameter's rule takes it, refused in the shared words.
CLI::Validator ValueCheck(const ModelParameter& parameter) {
  // CLI11 takes an empty string as acceptance and any other as the reason for refusal. The lambda
  // holds a reference to the parameter, so the table entry has to outlive the parse.
  return CLI::Validator(
      [&parameter](std::string& text) -> std::string {
        double value = 0;
        if (!ParseDecimal(text, value)) return "\"" + text + "\" is not a number";
        return ValueProblem(parameter, value);
      },
      RuleText(parameter.rule));
}

// A text the parameter takes: one of its choices, an index N,K or a range
// of diameters MIN,MAX.
CLI::Validator TextCheck(const ModelParameter& parameter) {
  // Shown in the help as the kind of value: choices s, p and unpolarised would read
  // "s|p|unpolarised". The bar goes in only when something already stands before it.
  std::string shown = parameter.form == TextForm::kIndex ? "N,K" : parameter.form == TextForm::kDiameters ? "MIN,MAX" : "";
  for (const std::string& choice : parameter.choices) shown += (shown.empty() ? "" : "|") + choice;
  return CLI::Validator([&parameter](std::string& text) { return TextProblem(parameter, text); }, shown);
}

// The kind decides which member pointer is followed: number and flag lead into o.parameters, text
// into o itself. CLI11 keeps references to these fields, so o has to live until the parse, and a
// default shown in the help is what the field holds at this moment.
CLI::Option* AddParameter(CLI::App& sub, ModelOptions& o, const ModelParameter& p) {
  switch (p.kind) {
    case ParameterKind::kNumber: {
      CLI::Option* option = sub.add_option(p.option, o.parameters.*p.number, HelpText(p))->check(ValueCheck(p));
      // A level is unset unless given: no default to show.
      if (p.rule != ValueRule::kUnsetOrLevel) option->capture_default_str();
      return option;
    }
    case ParameterKind::kFlag:
      return sub.add_flag(p.option, o.parameters.*p.flag, HelpText(p));
    case ParameterKind::kText: {
      CLI::Option* option = sub.add_option(p.option, o.*p.text, HelpText(p))->check(TextCheck(p));
      if (!(o.*p.text).empty()) option->capture_default_str();
      return option;
    }
  }
  // Reached only by a kind outside the three cases.
  return nullptr;
}

}  // namespace

void AddModelOptions(CLI::App& sub, ModelOptions& o, bool modelRequired) {
  std::string models;
  for (const std::string& name : ModelNames()) models += (models.empty() ? "" : ", ") + name;
  sub.add_option("--model", o.model, "Scatter model: " + models)
      ->required(modelRequired)
      ->check(CLI::IsMember(ModelNames()));
  // Kept by name so that options can be tied together whatever their order in the table. at()
  // throws for a name not found under exactly that spelling, so renaming one of these entries
  // means changing the lines below.
  std::map<std::string, CLI::Option*> options;
  for (const ModelParameter& p : ModelParameterTable()) options[p.option] = AddParameter(sub, o, p);
  // The material's Q and a constant one exclude each other, and only the
  // material's depends on the polarisation.
  options.at("--index")->excludes(options.at("--reflectance"));
  options.at("--polarisation")->needs(options.at("--index"));
  // Changes only what the help shows as the default, not the field's value.
  options.at("--max-angle")->default_str("180: the whole half-space");
}

}  // namespace tqln::tool
