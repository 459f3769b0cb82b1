// A capture folder's own file at its root (kCaptureStamp): when the capture was made and
// from which kernel, written by --capture and read back under --root; and the check that the
// folder can be written before anything is read.
#pragma once

#include <string>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// Creates dir (and its parents) and writes an empty stamp into it; false with *error (the
// reason, e.g. "Not a directory") when the folder cannot be made or written.
bool prepare_capture(const std::string& dir, std::string* error);

// Writes the stamp of pic into dir: its time and kernel (pic.kernel when the root was itself
// a capture, else the root's proc/sys/kernel/osrelease). False with *error when it fails.
bool write_capture_stamp(const std::string& dir, const Picture& pic, std::string* error);

// Reads the root's stamp, when it has one, into pic's time_unix, captured and kernel; never
// noted in src.plan or copied into a capture (the capture writes its own).
void read_capture_stamp(Source& src, Picture* pic);

// proc/sys/kernel/osrelease under the root, trimmed; empty when it cannot be read.
std::string kernel_release(Source& src);
