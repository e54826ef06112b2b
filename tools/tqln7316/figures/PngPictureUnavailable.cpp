// Builds without cairo (Windows) write no PNG; PictureFormatOf says so
// before any work is done, and points to SVG.
#include "tools/tqln7316/figures/FigureMarks.h"

namespace tqln::tool {

bool PngPicturesAvailable() { return false; }

bool WritePngPicture(const FigureMarks&, std::FILE*, std::string& error) {
  error = "this build of the tool writes no PNG; name the picture .svg";
  return false;
}

}  // namespace tqln::tool
