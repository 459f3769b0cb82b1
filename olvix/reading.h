// Taking one reading: /proc/meminfo and the pools read, the report block printed, and, for
// the live watch, the reading made the latest one and recorded as a sample. The start of the
// watch, its tick and the selftest all read through here.
#pragma once

#include "olvix/huge.h"

// What becomes of a reading besides its printed block. kStartWatch and kTick also make it the
// latest reading (g_pools, the info label) and record it: kStartWatch at 0 s from a fresh
// g_start, kTick at now_seconds() - g_start.
enum class ReadingUse { kPrintOnly, kStartWatch, kTick };

// Reads /proc/meminfo and the pools and prints the block. False when /proc/meminfo cannot be
// read: then nothing is printed or changed.
bool take_reading(ReadingUse use);

// Reads the pools and prints the block of h with them (the selftest's fixed reading).
void print_reading(const Huge& h);
