#include "tools/tqln7316/commands/ModelArguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <complex>

#include "tools/tqln7316/commands/NumberChecks.h"

namespace tqln::tool {

bool ModelOfCommandLine(const std::vector<std::string>& commandLine, ModelOptions& options) {
  if (commandLine.size() < 2 || commandLine[1] != "make-tables") return false;
  CLI::App app;
  ModelOptions read;
  AddModelOptions(app, read, false);
  // The set's folder and make-tables' other options are not the model's.
  app.allow_extras();
  std::vector<std::string> arguments(commandLine.begin() + 2, commandLine.end());
  std::reverse(arguments.begin(), arguments.end());  // CLI11 takes them last first
  try {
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

// The lobes about the passed ray: gaussian, abg, harvey-shack.
void AddLobeOptions(CLI::App& sub, ModelParameters& p) {
  sub.add_option("--sigma", p.sigma, "gaussian: width in degrees")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--sigma-growth", p.sigmaGrowth,
                 "gaussian, elliptical: widths grow by this many degrees per degree of incidence polar angle")
      ->check(FiniteNumber(0))
      ->capture_default_str();
  sub.add_option("--peak", p.peak,
                 "gaussian: intensity at theta = 0; elliptical: BSDF at its centre; in 1/sr")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--A", p.a, "abg: A")->check(PositiveFiniteNumber())->capture_default_str();
  sub.add_option("--B", p.b, "abg: B")->check(PositiveFiniteNumber())->capture_default_str();
  sub.add_option("--g", p.g, "abg: g")->check(PositiveFiniteNumber())->capture_default_str();
  sub.add_option("--b0", p.b0, "harvey-shack: BSDF at the specular direction, 1/sr")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--l", p.l, "harvey-shack: shoulder, in direction cosines")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--s", p.s, "harvey-shack: far log-log slope")
      ->check(FiniteNumber(-HUGE_VAL, 0))
      ->capture_default_str();
}

// The surfaces of a physical model: lambertian, k-correlation.
void AddSurfaceOptions(CLI::App& sub, ModelParameters& p) {
  sub.add_option("--rho", p.rho, "lambertian: total reflectance (or transmittance)")
      ->check(FiniteNumber(0, 1))
      ->capture_default_str();
  sub.add_option("--psd-A", p.psdA, "k-correlation: spectrum amplitude A, um^4 (um^3 with --psd-1d)")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--psd-B", p.psdB, "k-correlation: correlation length B, um")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--psd-C", p.psdC, "k-correlation: spectral exponent C")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--wavelength", p.wavelength, "k-correlation, particles: wavelength, um")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
}

// Rayleigh-Rice's choices for k-correlation: the spectrum's convention and Q.
void AddRayleighRiceOptions(CLI::App& sub, ModelOptions& o) {
  sub.add_option("--psd-1d", o.profile,
                 "k-correlation: A, B, C are a profile spectrum's, converted to the surface's: one-sided (over "
                 "positive spatial frequencies, twice the two-sided) or two-sided (over both signs)")
      ->check(CLI::IsMember({"one-sided", "two-sided"}));
  auto* reflectance =
      sub.add_option("--reflectance", o.parameters.reflectance,
                     "k-correlation: Q as a constant at every angle, about the specular reflectance; particles: the "
                     "substrate's reflectance")
          ->check(FiniteNumber(0, 1))
          ->capture_default_str();
  auto* index = sub.add_option("--index", o.index,
                               "k-correlation: the material's complex refractive index N,K (N + iK): Q becomes "
                               "Rayleigh-Rice's polarisation factor of it, with the angles; particles: the substrate "
                               "reflects with its Fresnel reflectance of unpolarised light")
                    ->check(CLI::Validator(
                        [](std::string& text) {
                          std::complex<double> parsed;
                          return ParseIndex(text, parsed) ? std::string()
                                                          : text + " is not N,K with N > 0 and K >= 0";
                        },
                        "N,K"))
                    ->excludes(reflectance);
  sub.add_option("--polarisation", o.polarisation,
                 "k-correlation with --index: the incident light, s, p or unpolarised, summed over both scattered "
                 "polarisations")
      ->check(CLI::IsMember({"s", "p", "unpolarised"}))
      ->needs(index)
      ->capture_default_str();
}

// The particles on the surface: their level, sizes and material.
void AddParticleOptions(CLI::App& sub, ModelOptions& o) {
  ModelParameters& p = o.parameters;
  sub.add_option("--cleanliness", p.cleanliness, "particulate: the surface's cleanliness level L of IEST-STD-CC1246D")
      ->check(PositiveFiniteNumber());
  sub.add_option("--particles", p.particles,
                 "Particles of this cleanliness level added to the model (any but particulate)")
      ->check(PositiveFiniteNumber());
  sub.add_option("--particle-slope", p.particleSlope, "particles: the slope s of the size distribution")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--particle-diameters", o.particleDiameters,
                 "particles: MIN,MAX, the diameters held, um (from 1 um; by default 1 um to L um)")
      ->check(CLI::Validator(
          [](std::string& text) {
            double a = 0, b = 0;
            return ParseDiameterRange(text, a, b) ? std::string() : text + " is not MIN,MAX with 0 < MIN < MAX";
          },
          "MIN,MAX"));
  sub.add_option("--particle-index", o.particleIndex,
                 "particles: their complex refractive index N,K (default 1.53,0.008, a common mineral dust)")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::complex<double> parsed;
            return ParseIndex(text, parsed) ? std::string() : text + " is not N,K with N > 0 and K >= 0";
          },
          "N,K"));
}

void AddEllipseOptions(CLI::App& sub, ModelParameters& p) {
  sub.add_option("--sigma-major", p.sigmaMajor, "elliptical: width along the orientation, degrees")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--sigma-minor", p.sigmaMinor, "elliptical: width across it, degrees")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--orientation", p.orientation,
                 "elliptical: azimuth of the major axis on the surface, degrees from +x (0 or 90 unless --symmetrise)")
      ->check(FiniteNumber())
      ->capture_default_str();
  sub.add_flag("--symmetrise", p.symmetrise,
               "elliptical: build the mean of the ellipse and its mirror image about the x axis, which the "
               "plug-in can serve");
}

}  // namespace

void AddModelOptions(CLI::App& sub, ModelOptions& o, bool modelRequired) {
  sub.add_option("--model", o.model,
                 "Scatter model: gaussian, abg, harvey-shack, lambertian, k-correlation, elliptical or particulate")
      ->required(modelRequired)
      ->check(CLI::IsMember(
          {"gaussian", "abg", "harvey-shack", "lambertian", "k-correlation", "elliptical", "particulate"}));
  sub.add_option("--side", o.side,
                 "reflect or transmit: which scatter the set holds, and so which normal the host gives")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  AddLobeOptions(sub, o.parameters);
  AddSurfaceOptions(sub, o.parameters);
  AddRayleighRiceOptions(sub, o);
  AddEllipseOptions(sub, o.parameters);
  AddParticleOptions(sub, o);
  sub.add_option("--floor", o.parameters.floor, "Lambertian floor added to the model: its total reflectance")
      ->check(FiniteNumber(0, 1))
      ->capture_default_str();
  sub.add_option("--max-angle", o.parameters.maxAngle,
                 "Largest scatter angle in degrees, by default the whole half-space the side serves (90 degrees "
                 "plus the incidence angle); a lower one cuts off scatter that the table scalar still counts. "
                 "Above the cone limit (40.55) the plug-in tilts by cos(theta), from 50 every angle takes row 50's "
                 "azimuths")
      ->check(FiniteNumber(0.1, kWholeHalfSpace))
      ->default_str("180: the whole half-space");
}

}  // namespace tqln::tool
