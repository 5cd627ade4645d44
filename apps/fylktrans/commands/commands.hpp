// The commands of fylktrans, one unit each (command_*.cpp).  Each takes the
// options read, prints its answer, and returns the exit status; bad
// arguments and a deliverable that cannot be loaded or set up are thrown
// (UsageError, std::exception), and main reports them with exit status 2.
#pragma once

#include "options.hpp"

namespace fylktrans {

int command_convert(const Options& o);       // the default: files of points
int command_systems();                       // --list-systems
int command_version(const Options& o);       // version, --version
int command_axis_or_zone(const Options& o);  // axis, zone
int command_scale(const Options& o);
int command_sheet(const Options& o);
int command_height(const Options& o);
int command_area(const Options& o);
int command_list_points(const Options& o);
int command_vector(const Options& o);

}  // namespace fylktrans
