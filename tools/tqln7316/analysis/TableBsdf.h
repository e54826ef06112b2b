// The BSDF that a table set implies, worked out from the entries as the
// plug-in draws from them (never sampled): the scatter angle theta of each
// of the equally likely polar draws, the azimuth from the grid row of theta,
// the library's own tilt of the incoming ray by them and its tests of the
// candidate; then the light per projected solid angle. In direction cosines the projected solid angle is
// plain area (d beta = cos theta_s d omega), so the light that lands in a
// ring of |beta - beta0|, divided by the ring's area on the unit disc and
// multiplied by the total integrated scatter that the table scalar holds, is
// the BSDF averaged around the ring, which is the BSDF itself for a surface
// whose BSDF depends on |beta - beta0| alone (ABg, Harvey-Shack, Lambertian).
// beta is the scattered direction's projection on the surface, beta0 the
// passed (or specular) one's, which is the incoming ray's (l, m) either way.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scatter/Incidence.h"
#include "scatter/RayFrame.h"
#include "tables/ScatterTable.h"

namespace tqln::tool {

// The incidence a table is drawn at: the frame of a call of that incoming
// direction onto a surface of normal (0, 0, normalZ), as the plug-in reads
// it, and its classification (the mirror factors of its quadrant).
struct DrawGeometry {
  RayFrame ray{};
  Incidence incidence{};
};

// The node of table `number` (first quadrant, as the tables are made).
DrawGeometry NodeGeometry(int number, double normalZ);
// Incidence theta, phi in degrees, in any quadrant.
DrawGeometry IncidenceGeometry(double thetaDeg, double phiDeg, double normalZ);
// |beta0|: how far the passed direction's projection lies from the disc's centre.
double Beta0(const DrawGeometry& geometry);

// The principal cuts through the BSDF: the light whose beta - beta0 points
// within kCutHalfWidthDeg of the x axis (azimuth 0 and 180 degrees on the
// surface) or of the y axis (90 and 270), which tell a BSDF that is not
// the same in every direction from one that is.
constexpr double kCutHalfWidthDeg = 15;
enum class BsdfCut { kAlongX = 0, kAlongY = 1 };
constexpr int kCutCount = 2;

// Light of one table in fine logarithmic rings of |beta - beta0|.
struct RingLight {
  std::vector<double> share;   // per ring, share of the accepted light
  std::vector<double> moment;  // per ring, sum of share * |beta - beta0|
  // The same for the light of each cut alone (shares of all the accepted light).
  std::array<std::vector<double>, kCutCount> cutShare, cutMoment;
  double accepted = 0;         // share of the drawn candidates on the normal's side
  double redrawn = 0;          // share of polar draws the sampler redraws (NaN or negative theta)
  double row50 = 0;            // share of the polar draws that take azimuth row 50 (theta of 50 degrees or more)
};

RingLight TableRingLight(const ScatterTable& table, const DrawGeometry& geometry);

// The fine rings themselves, for light counted ray by ray: how many there
// are, and the ring a distance |beta - beta0| falls in.
int BsdfRingCount();
int BsdfRingOf(double rho);
// The light of rays counted in those rings: `counts` rays and the sum of
// their |beta - beta0| per ring, shares of all the rays counted.
RingLight CountedRingLight(const std::vector<std::uint64_t>& counts, const std::vector<double>& rhoSums);

// One point of a BSDF curve: |beta - beta0| and the BSDF in 1/sr.
struct BsdfPoint {
  double rho = 0;
  double bsdf = 0;
};

// A table's share in a BSDF: its light, scaled by its weight in the blend
// and by its total integrated scatter.
struct BsdfPart {
  const RingLight* light = nullptr;
  double scale = 1;
};

// The BSDF of the parts summed, averaged around rings of |beta - beta0| on
// the unit disc, beta0 at distance `beta0` from its centre. Fine rings are
// merged until each point holds enough draws to be free of their grain.
std::vector<BsdfPoint> BsdfCurve(const std::vector<BsdfPart>& parts, double beta0);
// The same for light counted from `rays` rays (CountedRingLight): each
// point holds enough of them that their count's spread stays small.
std::vector<BsdfPoint> CountedBsdfCurve(const BsdfPart& part, double beta0, double rays);

// The BSDF of the parts along one cut, drawn at `geometry`: the light of
// the cut over the area of the cut's part of each ring that lies on the
// unit disc.
std::vector<BsdfPoint> BsdfCutCurve(const std::vector<BsdfPart>& parts, const DrawGeometry& geometry, BsdfCut cut);

// How much the two cuts differ: their BSDFs' relative difference ring by
// ring, averaged with the light of the rings (0 for a BSDF that depends on
// |beta - beta0| alone, up to the grain of the draws).
double CutDifference(const std::vector<BsdfPart>& parts, const DrawGeometry& geometry);

// Area of the ring rhoLo <= |beta - beta0| < rhoHi that lies on the unit disc.
double RingAreaOnDisc(double rhoLo, double rhoHi, double beta0);

// Least-squares slope of log BSDF against log |beta - beta0| over the points
// in [rhoLo, rhoHi]; NaN with fewer than three points.
double LogLogSlope(const std::vector<BsdfPoint>& points, double rhoLo, double rhoHi);

// Where the azimuth of each band of theta goes, in the frame the plug-in
// tilts in (mirrored into the incidence's quadrant by sl and sm).
constexpr int kAzimuthMapBins = 120;  // 3 degrees each
struct AzimuthMap {
  std::array<double, kAzimuthRowCount> bandShare{};  // share of the polar draws that take each row
  // Row-major, row r then bins over 0 to 360 degrees: the density of the
  // azimuth in that band relative to an even spread (1 everywhere when even).
  std::vector<double> density = std::vector<double>(static_cast<std::size_t>(kAzimuthRowCount) * kAzimuthMapBins, 0.0);
  double At(int row, int bin) const { return density[static_cast<std::size_t>(row) * kAzimuthMapBins + bin]; }
};

AzimuthMap TableAzimuthMap(const ScatterTable& table, double sl, double sm);

// Maps blended with weights: each band's azimuth density weighted by the
// light each table sends into that band.
AzimuthMap BlendAzimuthMaps(const std::vector<const AzimuthMap*>& maps, const std::vector<double>& weights);

}  // namespace tqln::tool
