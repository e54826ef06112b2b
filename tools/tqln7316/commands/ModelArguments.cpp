/*
 * Declares the scatter-model options on a CLI11 command and supplies the help text that explains
 * them. AddModelOptions is the way in: it adds the options common to the models and calls four
 * helpers for the rest, each binding an option to a field of the caller's ModelOptions. The fields
 * are bound by reference and filled in at parse time, so that object must still exist then; the
 * defaults shown in the help are read from the fields as they stand at declaration. Checks look at
 * one value at a time, and only --index, --reflectance and --polarisation are tied to one another
 * here.
 */
#include "tools/tqln7316/commands/ModelArguments.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <complex>

#include "tools/tqln7316/commands/NumberChecks.h"

namespace tqln::tool {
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
         "                 B in um, f in cycles/um); --psd-1d one-sided|two-sided takes a profile spectrum's A, B, C;\n"
         "                 Q is the constant --reflectance, or with --index N,K Rayleigh-Rice's polarisation factor of\n"
         "                 the material for --polarisation s, p or unpolarised light (its Fresnel reflectance only as\n"
         "                 the angles go to 0); the surface's rms roughness sigma is printed, with a warning when\n"
         "                 (4 pi sigma cos(theta_i) / lambda)^2 > 0.1, beyond the smooth-surface limit;\n"
         "  elliptical     BSDF = --peak * exp(-(u/s1)^2/2 - (v/s2)^2/2), (u, v) = beta - beta0 along and across the\n"
         "                 surface azimuth --orientation; s1, s2 are --sigma-major and --sigma-minor: a width of\n"
         "                 w degrees spans w * pi / 180 in direction cosines.\n"
         "  --floor RHO adds a Lambertian floor, BSDF RHO / pi, to any of them.\n"
         "Table scalar: the node's total integrated scatter, the integral of its BSDF over the projected solid\n"
         "angle of the half-space (|beta| <= 1), with the amplitudes given.\n";
}

namespace {

// The lobes about the passed ray: gaussian, abg, harvey-shack.
void AddLobeOptions(CLI::App& sub, ModelParameters& p) {
  // The width is divided by in the exponent, so zero has to be refused.
  sub.add_option("--sigma", p.sigma, "gaussian: width in degrees")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  // Zero is allowed and keeps the width the same at every incidence. A width of 1 degree with a
  // growth of 0.1 is 3 degrees at 20 degrees of incidence. The lower bound keeps a width from
  // shrinking to nothing at steep angles.
  sub.add_option("--sigma-growth", p.sigmaGrowth,
                 "gaussian, elliptical: widths grow by this many degrees per degree of incidence polar angle")
      ->check(FiniteNumber(0))
      ->capture_default_str();
  // One field serves two models with different meanings: an intensity for gaussian, which already
  // contains cos(theta_s), and a BSDF for elliptical, which doesn't.
  sub.add_option("--peak", p.peak,
                 "gaussian: intensity at theta = 0; elliptical: BSDF at its centre; in 1/sr")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  // At the specular direction |beta - beta0|^g is 0 for a positive g, so the BSDF there is A / B;
  // a positive B keeps that finite.
  sub.add_option("--A", p.a, "abg: A")->check(PositiveFiniteNumber())->capture_default_str();
  sub.add_option("--B", p.b, "abg: B")->check(PositiveFiniteNumber())->capture_default_str();
  sub.add_option("--g", p.g, "abg: g")->check(PositiveFiniteNumber())->capture_default_str();
  sub.add_option("--b0", p.b0, "harvey-shack: BSDF at the specular direction, 1/sr")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--l", p.l, "harvey-shack: shoulder, in direction cosines")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  // The slope may be any finite number up to 0, with -HUGE_VAL leaving the low side open. At 0 the
  // BSDF is b0 everywhere; a positive slope would make it rise away from the specular direction.
  sub.add_option("--s", p.s, "harvey-shack: far log-log slope")
      ->check(FiniteNumber(-HUGE_VAL, 0))
      ->capture_default_str();
}

// The surfaces of a physical model: lambertian, k-correlation.
void AddSurfaceOptions(CLI::App& sub, ModelParameters& p) {
  // A BSDF of rho / pi integrates to rho over the projected solid angle of the half-space, so a
  // bound of 1 means no more light leaves than arrives. For rho = 0.5 the BSDF is 0.159 per sr.
  sub.add_option("--rho", p.rho, "lambertian: total reflectance (or transmittance)")
      ->check(FiniteNumber(0, 1))
      ->capture_default_str();
  // The value is stored as typed, in whichever unit applies. Which one it is depends on --psd-1d,
  // kept separately in the options.
  sub.add_option("--psd-A", p.psdA, "k-correlation: spectrum amplitude A, um^4 (um^3 with --psd-1d)")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--psd-B", p.psdB, "k-correlation: correlation length B, um")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  // C sets how fast the spectrum falls beyond f = 1 / B. At that frequency it is A / 2^(C/2), so C
  // = 2 gives half of A.
  sub.add_option("--psd-C", p.psdC, "k-correlation: spectral exponent C")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  // The wavelength enters the BRDF to the fourth power in the denominator: halving it multiplies
  // the factor in front by 16, and it also doubles the spatial frequency that a given direction
  // samples.
  sub.add_option("--wavelength", p.wavelength, "k-correlation: wavelength, um")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
}

// Rayleigh-Rice's choices for k-correlation: the spectrum's convention and Q.
void AddRayleighRiceOptions(CLI::App& sub, ModelOptions& o) {
  // Takes the whole ModelOptions, unlike the other helpers, because the profile, the index and the
  // polarisation are kept as text beside the numeric parameters.
  sub.add_option("--psd-1d", o.profile,
                 "k-correlation: A, B, C are a profile spectrum's, converted to the surface's: one-sided (over "
                 "positive spatial frequencies, twice the two-sided) or two-sided (over both signs)")
      ->check(CLI::IsMember({"one-sided", "two-sided"}));
  // The pointer is kept so that --index can exclude this option: Q is either a constant or
  // computed from the material. CLI11 counts options given on the command line, so the default
  // reflectance doesn't clash with --index.
  auto* reflectance =
      sub.add_option("--reflectance", o.parameters.reflectance,
                     "k-correlation: Q as a constant at every angle, about the specular reflectance")
          ->check(FiniteNumber(0, 1))
          ->capture_default_str();
  // The validator parses the text just to judge it and drops the number; the field keeps the
  // string. For CLI11 an empty result means accepted, and anything else is the error message.
  // "1.5,0" meets the bounds, "0,2" fails on N.
  auto* index = sub.add_option("--index", o.index,
                               "k-correlation: the material's complex refractive index N,K (N + iK): Q becomes "
                               "Rayleigh-Rice's polarisation factor of it, with the angles")
                    ->check(CLI::Validator(
                        [](std::string& text) {
                          std::complex<double> parsed;
                          return ParseIndex(text, parsed) ? std::string()
                                                          : text + " is not N,K with N > 0 and K >= 0";
                        },
                        "N,K"))
                    ->excludes(reflectance);
  // needs(index) applies when --polarisation is typed; its default alone doesn't demand an index.
  sub.add_option("--polarisation", o.polarisation,
                 "k-correlation with --index: the incident light, s, p or unpolarised, summed over both scattered "
                 "polarisations")
      ->check(CLI::IsMember({"s", "p", "unpolarised"}))
      ->needs(index)
      ->capture_default_str();
}

// These are the options elliptical has to itself. Its height and the growth of its widths come
// from --peak and --sigma-growth, declared with the lobes.
void AddEllipseOptions(CLI::App& sub, ModelParameters& p) {
  sub.add_option("--sigma-major", p.sigmaMajor, "elliptical: width along the orientation, degrees")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  sub.add_option("--sigma-minor", p.sigmaMinor, "elliptical: width across it, degrees")
      ->check(PositiveFiniteNumber())
      ->capture_default_str();
  // Any finite azimuth passes here, because whether it is allowed also depends on --symmetrise,
  // which a check on a single value can't see. With --symmetrise, an orientation of 30 gives the
  // mean of ellipses at 30 and -30 degrees.
  sub.add_option("--orientation", p.orientation,
                 "elliptical: azimuth of the major axis on the surface, degrees from +x (0 or 90 unless --symmetrise)")
      ->check(FiniteNumber())
      ->capture_default_str();
  sub.add_flag("--symmetrise", p.symmetrise,
               "elliptical: build the mean of the ellipse and its mirror image about the x axis, which the "
               "plug-in can serve");
}

}  // namespace

// With modelRequired false the parse succeeds without --model and leaves o.model at its initial
// value, so such a caller has to test for that itself.
void AddModelOptions(CLI::App& sub, ModelOptions& o, bool modelRequired) {
  // The names are matched exactly, case included: "ABG" is refused.
  sub.add_option("--model", o.model,
                 "Scatter model: gaussian, abg, harvey-shack, lambertian, k-correlation or elliptical")
      ->required(modelRequired)
      ->check(CLI::IsMember({"gaussian", "abg", "harvey-shack", "lambertian", "k-correlation", "elliptical"}));
  sub.add_option("--side", o.side,
                 "reflect or transmit: which scatter the set holds, and so which normal the host gives")
      ->check(CLI::IsMember({"reflect", "transmit"}))
      ->capture_default_str();
  AddLobeOptions(sub, o.parameters);
  AddSurfaceOptions(sub, o.parameters);
  AddRayleighRiceOptions(sub, o);
  AddEllipseOptions(sub, o.parameters);
  // A floor of 0.02 adds 0.02 to the table scalar at every incidence, since a Lambertian BSDF
  // integrates to its own reflectance.
  sub.add_option("--floor", o.parameters.floor, "Lambertian floor added to the model: its total reflectance")
      ->check(FiniteNumber(0, 1))
      ->capture_default_str();
  // The upper end of the range is itself allowed and means no cut. default_str sets just the words
  // shown in the help; the value used when the option is absent is the one the field already
  // holds.
  sub.add_option("--max-angle", o.parameters.maxAngle,
                 "Largest scatter angle in degrees, by default the whole half-space the side serves (90 degrees "
                 "plus the incidence angle); a lower one cuts off scatter that the table scalar still counts. "
                 "Above the cone limit (40.55) the plug-in tilts by cos(theta), from 50 every angle takes row 50's "
                 "azimuths")
      ->check(FiniteNumber(0.1, kWholeHalfSpace))
      ->default_str("180: the whole half-space");
}

}  // namespace tqln::tool
