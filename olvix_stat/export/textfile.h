// Writing the exposition text for node_exporter's textfile collector: a temporary file in the
// same folder, flushed to disk, then renamed over the target, so a reader sees the old file
// or the new one and never a part.
#pragma once

#include <string>

// Writes bytes to path atomically. The temporary file is hidden (a leading dot, no ".prom"
// ending) so the collector never reads it; it is removed again when anything fails. The new
// file is readable by everyone (the collector runs as another user). False with a message.
bool write_textfile(const std::string& path, const std::string& bytes, std::string* error);

// Removes the temporary files of path's writers that were killed before their rename: only
// regular files named as write_textfile names them, in path's folder, last changed more than
// older_than_s seconds ago. How many it removed.
int remove_stale_temporaries(const std::string& path, int older_than_s = 60);
