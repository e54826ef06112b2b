// A surface's measured power spectral density, as a profilometer or an
// interferometer writes it: a column of spatial frequencies and a column
// of the PSD, under a header whose names carry their units in brackets
// ("f [1/um], PSD [um^4]"). The frequency column is the first whose unit
// is one of spatial frequency (1/um, cycles/um, um^-1, 1/mm, 1/nm), the
// PSD column the first whose unit is a length to the fourth (a surface's
// PSD: um^4, nm^2 um^2, ...) or cubed (a profile's: um^3, nm^2 um, ...).
// Values are put into cycles/um and um^4 or um^3. Comments (#), separators
// and decimal commas are read as in column files; every point is checked
// as it is read, and a file that can't be taken is refused with its line.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/tqln7316/synthesis/ScatterModel.h"

namespace tqln::tool {

struct PsdRead {
  std::vector<SpectrumPoint> points;  // cycles/um; um^4 (surface) or um^3 (profile)
  bool profile = false;               // the unit is a profile PSD's
  std::string frequencyColumn, psdColumn;  // as the header writes them
  std::string frequencyUnit, psdUnit;      // as written
};

// The file's points; InputError for what can't be read or taken.
PsdRead ReadPsdText(std::istream& in, const std::string& name);
PsdRead ReadPsdFile(const std::string& path);

// The surface's spectrum from the file, as `form` says the file holds it
// (the two-dimensional PSD, or a profile's, turned into it): a unit that
// says otherwise is refused, as is a profile no isotropic surface has.
std::shared_ptr<const TabulatedSpectrum> SpectrumFromPsdFile(const std::string& path, SpectrumForm form);

}  // namespace tqln::tool
