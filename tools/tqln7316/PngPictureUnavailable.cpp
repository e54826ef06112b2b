// Builds without cairo (Windows) write no PNG; PictureFormatOf says so
// before any work is done, and points to SVG.
#include "tools/tqln7316/FigureMarks.h"

namespace tqln::tool {

bool PngPicturesAvailable() { return false; }

bool WritePngPicture(const FigureMarks&, const std::string& path, std::string& error) {
  error = "This build of the tool writes no PNG; name the picture .svg instead of " + path + ".";
  return false;
}

}  // namespace tqln::tool
