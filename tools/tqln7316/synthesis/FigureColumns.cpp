/*
 * Holds one fixed table that pairs each figure's name with its number format and a function
 * reading it from a node, and hands it out as a read-only view. A caller walks the view in order
 * and applies each function to a node.
 */
#include "tools/tqln7316/synthesis/FigureColumns.h"

namespace tqln::tool {
namespace {

// The order here is the order of the columns, so moving a row moves its column. The lambdas
// capture nothing, which lets them convert to the plain function pointers FigureColumn holds, and
// each must return a double. The formats set significant digits, not decimals: 0.123456789 is
// written 0.123457 by {:.6g} and in full by {:.9g}.
const FigureColumn kFigureColumns[] = {
    {"incidence_polar_deg", "{:g}", [](const NodeFigures& f) { return f.polarDeg; }},
    {"incidence_azimuth_deg", "{:g}", [](const NodeFigures& f) { return f.azimuthDeg; }},
    {"tis", "{:.9g}", [](const NodeFigures& f) { return f.tis; }},
    {"share_within_max_angle", "{:.9g}", [](const NodeFigures& f) { return f.heldShare; }},
    {"ks_distance", "{:.6g}", [](const NodeFigures& f) { return f.ks; }},
    {"mean_ratio", "{:.9g}", [](const NodeFigures& f) { return f.meanRatio; }},
    {"rms_ratio", "{:.9g}", [](const NodeFigures& f) { return f.rmsRatio; }},
    {"share_above_model_p999", "{:.6g}", [](const NodeFigures& f) { return f.tailMass; }},
    {"row50_share", "{:.6g}", [](const NodeFigures& f) { return f.row50Share; }},
    {"redrawn_share", "{:.6g}", [](const NodeFigures& f) { return f.redrawn; }},
    {"azimuth_ks_beyond_50", "{:.6g}", [](const NodeFigures& f) { return f.azimuthKsBeyond50; }},
    {"model_p99_deg", "{:.9g}", [](const NodeFigures& f) { return f.model99Deg; }},
    {"share_beyond_model_p99", "{:.6g}", [](const NodeFigures& f) { return f.beyond99; }},
    {"last_entry_deg", "{:.9g}", [](const NodeFigures& f) { return f.lastEntryDeg; }},
    {"model_share_beyond_last_entry", "{:.6g}", [](const NodeFigures& f) { return f.modelBeyondLast; }},
    {"model_square_share_beyond_p99", "{:.6g}", [](const NodeFigures& f) { return f.squareBeyond99; }},
    // The BSDF error by region: the worst judged region's |ratio - 1| and
    // ratio (1 and 0 when none is judged), and the light-weighted mean error.
    {"bsdf_worst_error", "{:.6g}", [](const NodeFigures& f) { return f.bsdf.WorstError(); }},
    {"bsdf_worst_ratio", "{:.9g}", [](const NodeFigures& f) { return f.bsdf.Worst() ? f.bsdf.Worst()->ratio : 1.0; }},
    {"bsdf_mean_error", "{:.6g}", [](const NodeFigures& f) { return f.bsdf.meanError; }},
};

}  // namespace

// The view refers to the static array without copying it, so it stays valid while the program
// runs.
std::span<const FigureColumn> FigureColumns() { return kFigureColumns; }

}  // namespace tqln::tool
