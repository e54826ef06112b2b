// Goniometer text files, one incidence each: '#' header lines, then lines of
// theta_s phi_s value in degrees.
//
//   #format: theta phi BRDF          required: BSDF, BRDF, BTDF or DSF (= BSDF cos theta_s)
//   #intheta 10   #inphi 0           required, or #incident_angle 10 0
//   #upphi 0                         the sample's x axis in the instrument's azimuths
//   #sample_name "black anodised"
//   #colorimetry: CIE-Y              or CIE-XYZ: lines of theta phi X Y Z, Y is used
#pragma once

#include <istream>
#include <string>

#include "tools/tqln7316/import/Measurement.h"

namespace tqln::tool {

// `name` labels the messages; throws InputError for what it can't read.
MeasuredIncidence ReadGoniometer(std::istream& in, const std::string& name, const ReadOptions& options);

// Whether the text looks like a goniometer file: a #format header line.
bool LooksLikeGoniometer(const std::string& head);

}  // namespace tqln::tool
