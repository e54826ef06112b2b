// Goniometer text files, one incidence each: '#' header lines, then lines of
// theta_s phi_s value in degrees.
//
//   #format: theta phi BRDF          required: BSDF, BRDF, BTDF or DSF (= BSDF cos theta_s)
//   #intheta 10   #inphi 0           required, or #incident_angle 10 0
//   #upphi 0                         the sample's x axis in the instrument's azimuths
//   #sample_name "black anodised"
//   #colorimetry: CIE-Y              or CIE-XYZ: lines of theta phi X Y Z, Y is used
//
// A #format that names a detector unit (#format: theta phi [uA]) holds a
// relative DSF, read only with a line that states its calibration:
//
//   #front_integral 0.045            the DSF's integral over the front hemisphere
//   #integrated_value 0.045          the same
//   #incident_and_front_integral I F the incident beam's reading I and the
//                                    front integral F in the detector's unit:
//                                    the integral is F / I (one number: the
//                                    integral itself)
//
// The values are scaled so that their integral over the measured part of
// the front hemisphere, the import's own quadrature (linear on the samples'
// triangulation in the projected plane), equals it.
#pragma once

#include <istream>
#include <string>

#include "tools/tqln7316/import/Measurement.h"
#include "tools/tqln7316/import/ReadRecord.h"

namespace tqln::tool {

// `name` labels the messages; throws InputError for what it can't read.
MeasurementRead ReadGoniometerFile(std::istream& in, const std::string& name, const ReadOptions& options);

MeasuredIncidence ReadGoniometer(std::istream& in, const std::string& name, const ReadOptions& options);

// Whether the text looks like a goniometer file: a #format header line.
bool LooksLikeGoniometer(const std::string& head);

}  // namespace tqln::tool
