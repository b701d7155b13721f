#pragma once
// Arcs appended to a path the way drawing contexts add them: joined to the
// open figure by a line, or starting a new figure.

#include "gool/geom.h"

namespace gool {

class path;

// An elliptic arc about `center` from the angle `start` through `sweep`
// (radians; positive runs clockwise on screen). Its start point is joined
// to the open figure by a line, or begins a figure; radii below 1e-5 add
// only the centre. Sweeps are cut into quarter turns, so a full turn draws
// a closed circle.
void append_arc(path& p, pointf center, sizef radii, float start, float sweep);
// The arc of `radius` tangent to the lines from the current point to
// `corner` and from `corner` to `toward`, joined by a line from the current
// point; a plain line to `corner` when the three points lie on one line or
// the radius is 0. Negative and non-finite radii add nothing.
void append_arc_to(path& p, pointf corner, pointf toward, float radius);

}  // namespace gool
