// What the readers of every source share: the parsers of one number, a bracketed setting, the
// "key: value" lines of meminfo, smaps_rollup and status, and the size in a folder name, and
// the reading of one number or word file. The parsers never throw and never guess: what does
// not parse is unreadable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// A non-negative number filling [p, end) apart from white space. p is NUL-terminated past end:
// a number the scan finds beyond end is refused.
Value parse_number_span(const char* p, const char* end);

// s without the white space at either end.
std::string trim_blank(const std::string& s);

// A file that holds one non-negative decimal number and white space around it.
Value parse_number_text(const std::string& text);

// "always [madvise] never" gives madvise; anything but exactly one bracketed word among the
// words ("zzz", "always madvise never", several bracketed words, an unclosed bracket, empty
// content) is unreadable.
Word parse_word_text(const std::string& text);

// fn(key, value) for every "Key: number" line, with olvix's meminfo line rules; a line with
// a key whose number is missing, malformed, negative or beyond 64 bits gives an unreadable
// value.
void parse_colon_lines(const std::string& text,
                       const std::function<void(std::string_view key, Value v)>& fn);

// The time of a clock (CLOCK_MONOTONIC, CLOCK_REALTIME), nanoseconds.
int64_t clock_ns(int clock_id);

// fn(line) for each line of text, without its newline; a last line without one included.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    fn(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

// "hugepages-2048kB" gives 2048; -1 for any other name.
int64_t parse_size_folder(const std::string& name);

// The value of a number file's text read with state s, or its word; a malformed one is noted
// in src.errors.
Value number_of(Source& src, const std::string& rel, Value::State s, const std::string& text);
Word word_of(Source& src, const std::string& rel, Value::State s, const std::string& text);

// Reads and parses one number or word file into *into, binding it there in src.plan.
void read_number(Source& src, const std::string& rel, Value* into);
void read_word(Source& src, const std::string& rel, Word* into);

// Reads a whole file and gives its text to take, binding take to it in src.plan. one_record as
// for read_file_text.
void read_whole_file(Source& src, const std::string& rel, ReadPlan::TakeFile take, Picture* pic,
                     bool one_record = false);

// A file of a folder and the field of the structure it fills.
template <class Owner, class Field>
struct FileField {
  const char* name;
  Field Owner::*field;
};
