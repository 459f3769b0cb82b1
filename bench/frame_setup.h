// The olvix window of the frame benchmarks: one mapped, exposed 960 x 680 window for the whole
// run, its widgets rebuilt for each theme choice, filled with the example data and drawn until
// the caches are warm.
#pragma once

// False when there is no display. theme_name null: no theme. The example's report blocks go
// to the null device.
bool prepare_frame_window(const char* theme_name);
