// Measured scatter as the tables need it. Each measured incidence is put
// into the frame of the ray the host passes (its specular direction), with
// the library's own frame code; a smooth lobe is fitted to it and fills what
// the measurement lacks (the instrument's core around the specular beam,
// beyond the measured range, gaps); elsewhere log BSDF is interpolated on a
// triangulation of the samples in the beta plane. The result is kept on a
// fine polar grid around the specular direction, for fast evaluation. A
// node of the incidence grid takes its BSDF from the measured incidences
// around it.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tqln7316/import/LobeFit.h"
#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/SampleEvidence.h"

namespace tqln::tool {

enum class MeasuredSide { kReflect, kTransmit };

// Incidence angles this close (degrees) are one: one level of the surface.
constexpr double kSameIncidence = 0.01;

// An instrument signature: its response against the angle from its own
// specular direction, measured without a sample.
struct InstrumentSignature {
  std::vector<double> angle;  // degrees, ascending
  std::vector<double> bsdf;   // the largest response at that angle, 1/sr
  double At(double angleDeg) const;
};

// Data within this share of the signature are the instrument's, not the sample's.
constexpr double kSignatureShare = 10.0;

InstrumentSignature MakeSignature(const std::vector<MeasuredIncidence>& measured, MeasuredSide side);

struct SurfaceSettings {
  MeasuredSide side = MeasuredSide::kReflect;
  double coreDeg = 0;  // samples within this angle of the specular direction are dropped
  const InstrumentSignature* signature = nullptr;
  ModelKind fitKind = ModelKind::kHarveyShack;
  bool fitOnly = false;
};

// Where a value of the polar grid comes from: the data, the fit, or the
// data's mirror image about the plane of incidence (the symmetry the tables
// assume), where the data give none and their mirror image does.
constexpr std::uint8_t kFromData = 0, kFromFit = 1, kFromMirror = 2;

// Log BSDF on a polar grid around the specular direction: ln rho in even
// steps, psi (from the plane of incidence, counter-clockwise) in even
// steps, bilinear in both.
struct PolarGrid {
  double lnRhoMin = 0, lnRhoStep = 0;
  int rhoCount = 0, psiCount = 0;
  std::vector<double> lnBsdf;    // [rho * psiCount + psi]
  std::vector<std::uint8_t> from;  // where each value comes from: kFromData, kFromFit or kFromMirror

  double LnBsdf(double rho, double psiRad) const;
  double Rho(int j) const;
};

// One measured incidence in the host's frame.
struct IncidenceFunction {
  const MeasuredIncidence* source = nullptr;
  double thetaI = 0, phiI = 0;  // as measured: toward the source, sample frame
  double k[3] = {0, 0, 1};      // the ray the host passes, host frame
  double alphaDeg = 0;          // its azimuth in the host frame (0 at normal incidence)
  bool inPlane = false;         // samples only in the plane of incidence
  long long used = 0, otherSide = 0, inCore = 0;
  double coreDeg = 0;               // around the specular direction the fit gives the values
  double signatureCoreDeg = 0;      // the core the signature asked for
  double nearestDeg = 0, farthestDeg = 0;  // scatter angles of the samples used, from the specular direction
  double thetaSMin = 0, thetaSMax = 0;     // their polar angles from the normal
  int azimuthCount = 0;                    // distinct phi_s
  LobeFitResult fit;
  std::vector<LobeFitPoint> points;  // the samples used: distance from specular and BSDF
  // Samples in the plane of incidence: beta along it (from the normal's
  // point, toward the passed ray's azimuth) and BSDF.
  std::vector<std::pair<double, double>> planeSamples;
  double planeX = 1, planeY = 0;  // the plane's direction on the surface
  PolarGrid grid;
  double tis = 0;            // integral of BSDF over the unit disc of beta (data and fit)
  double fitTis = 0;         // the same of the fit alone
  double fitShare = 0;       // share of tis that the fit gives
  double dataCoverage = 0;   // share of the unit disc where the data give the value
  // Whether what the data lack is taken from their mirror image about the
  // plane of incidence: where that plane is one of the surface's mirror
  // planes, as the tables take it (an isotropic surface, or a plane of
  // incidence along x or y).
  bool mirrored = false;
  double mirroredCoverage = 0;  // share of the unit disc where their mirror image gives it
  double mirroredShare = 0;     // share of tis that the mirror image gives
  // The TIS were each value BSDF times cos theta_s, and over it: what a
  // reading as BSDF of values that hold BSDF cos theta_s (or the reverse)
  // leaves out.
  double tisTimesCos = NAN, tisOverCos = NAN;
  SampleEvidence evidence;  // the samples' noise and how they fit as read and otherwise
  // The specular peak: the integral over beta of the measured BSDF above
  // the fit within the core, from the samples dropped there; -1 when fewer
  // than three samples lie in the core.
  double specularReflectance = -1;
  double mirrorAsymmetry = -1;  // rms of ln BSDF(psi) - ln BSDF(-psi) over data, -1 when not checked
  // The TIS with the samples bridged linearly, and logarithmically, over
  // their triangulation (the set bridges ln(measured / fit)), the rest as
  // the set has it: how far the scalar rests on the bridging. NaN for
  // in-plane data and the fit alone.
  double tisLinear = NAN, tisLog = NAN;
  // The grid's steps at the specular direction, degrees.
  double peakThetaStepDeg = 0, peakAcrossStepDeg = 0;

  // BSDF at the offset (along, across) from the specular point in beta,
  // along and across the plane of incidence.
  double Bsdf(double along, double across) const;
};

// Maps, fits and grids one measured incidence; throws InputError for what
// can't be used (no samples on the side, too few to fit). With
// `mirrorAboutPlane` what the data lack is taken from their mirror image
// about the plane of incidence where it gives it.
IncidenceFunction MakeIncidenceFunction(const MeasuredIncidence& measured, const SurfaceSettings& settings,
                                        bool mirrorAboutPlane = true);

// Whether the plane of incidence of (thetaI, phiI) is a mirror plane of the
// surface as the tables take it: with one incidence azimuth for every
// oblique incidence (`isotropic`), or a plane along x or y.
bool PlaneOfIncidenceMirrors(double thetaI, double phiI, bool isotropic);

// Each incidence mapped, fitted and gridded as MakeIncidenceFunction does,
// side by side on `threads` threads, mirrored where its plane of incidence
// mirrors; the measurements (and the signature the settings point to) must
// outlive the functions.
// `done`, when given, counts the incidences done.
std::vector<IncidenceFunction> FitIncidences(const std::vector<MeasuredIncidence>& measured,
                                             const SurfaceSettings& settings, unsigned threads,
                                             std::atomic<long long>* done = nullptr);

// The measured incidences together: which serve which node, and the node's
// BSDF.
class MeasuredSurface {
 public:
  MeasuredSurface(std::vector<IncidenceFunction> incidences);

  const std::vector<IncidenceFunction>& Incidences() const { return incidences_; }
  // One incidence azimuth for all (an isotropic surface assumed).
  bool Isotropic() const { return isotropic_; }
  // BSDF (1/sr) at a node of incidence (polarDeg, azimuthDeg), first
  // quadrant, for the scattered direction whose projection on the surface
  // is (bx, by); 0 outside the unit disc.
  double NodeBsdf(double polarDeg, double azimuthDeg, double bx, double by) const;
  // The measured incidences a node draws on, with their weights.
  std::vector<std::pair<int, double>> NodeWeights(double polarDeg, double azimuthDeg) const;
  // Notes for the report on how the incidences serve the nodes.
  std::vector<std::string> Notes() const;

 private:
  struct Member {
    int index;
    double foldedAzimuth;  // degrees, 0 to 90
    double sx, sy;         // the mirror that folds it
  };
  struct Level {
    double theta;
    std::vector<Member> members;  // by folded azimuth
  };
  double LevelBsdf(const Level& level, double azimuthDeg, double dx, double dy, double along, double across) const;

  std::vector<IncidenceFunction> incidences_;
  std::vector<Level> levels_;
  bool isotropic_ = true;
};

}  // namespace tqln::tool
