// What olvix writes to standard output: the usage bar, the report block of one reading, and
// every other line the application prints (each function writes its line exactly). Once a
// write to standard output failed (a pipe whose reader exited) they write nothing more.
#pragma once

#include <string>
#include <vector>

#include "olvix/huge.h"

// "[" + filled "#" + (30 - filled) "." + "]", filled = fraction * 30 rounded, in 0..30.
std::string bar_str(double fraction);

// The report block of *h; the pools part from *pools only when pools_ok. Flushes at the end.
void print_block(const Huge* h, const std::vector<PoolInfo>* pools, bool pools_ok);

// The other lines, in the order the table of printed lines gives them. Each flushes
// standard output when the line ends a unit of output.
void print_no_meminfo();            // do_track found no readable /proc/meminfo
void print_separator();             // "---" before a tick's block and between example steps
void print_lost_meminfo();          // a tick could not read /proc/meminfo
void print_stop_line(const std::string& line);  // "Stop": the line from stop_line_text()
void print_selftest_start();        // "olvix --selftest"
void print_selftest_ok();           // after the real reading's block
void print_selftest_mock();         // before the selftest reading's block
void print_selftest_ok_mock();      // after the selftest reading's block
void print_example_done();          // after the last example step
void print_cannot_open_display();   // standard error
