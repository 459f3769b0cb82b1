// Parsers of the kernel's text files held in memory: one number, a bracketed setting, the
// "key: value" lines of meminfo, smaps_rollup and status, the "key value" lines of vmstat,
// the hugetlbfs lines of mounts, and the size in a folder name. They never throw and never
// guess: what does not parse is unreadable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "olvix_stat/picture.h"

// A file that holds one non-negative decimal number and white space around it.
Value parse_number_text(const std::string& text);

// "always [madvise] never" gives madvise; a file without brackets gives its trimmed content
// ("1"); empty content, several bracketed words or an unclosed bracket are unreadable.
Word parse_word_text(const std::string& text);

// fn(key, value) for every "Key: number" line, with olvix's meminfo line rules; a line with
// a key whose number is missing, malformed, negative or beyond 64 bits gives an unreadable
// value.
void parse_colon_lines(const std::string& text,
                       const std::function<void(std::string_view key, Value v)>& fn);

// fn(key, value) for every "key number" line of proc/vmstat, with the same value rules.
void parse_vmstat_lines(const std::string& text,
                        const std::function<void(std::string_view key, Value v)>& fn);

// The hugetlbfs mounts of proc/mounts; a mount without a pagesize option has
// default_size_kb (0 when unknown), one with an option that does not parse has 0.
std::vector<HugetlbMount> parse_hugetlbfs_mounts(const std::string& text, int64_t default_size_kb);

// A size as the pagesize mount option writes it ("2M", "1G", "2097152"), in kB; -1 when it
// does not parse or is not a whole number of kB.
int64_t parse_pagesize_option(const std::string& text);

// "hugepages-2048kB" gives 2048; -1 for any other name.
int64_t parse_size_folder(const std::string& name);

// The Name line of proc/<pid>/status, empty when there is none.
std::string parse_status_name(const std::string& text);
