// Whether the local file holds exactly what the writer would write for a set of lists, told
// from the file's bytes and the lists' printed text, without reading the file into records.
#ifndef EDR_PLUGIN_LOCALFILE_PRINTED_LISTS_MATCH_H_
#define EDR_PLUGIN_LOCALFILE_PRINTED_LISTS_MATCH_H_

#include <cstddef>

#include "platform/win_api.h"
#include "plugin/policy/policy_lists.h"

// True when the printed text reads back as the lists it was printed from: no value of them
// changed on the way. The one character that does not survive is a surrogate without its
// partner, which the printer writes as U+FFFD: a text holding U+FFFD's bytes is taken to have
// lost one (a real U+FFFD only costs the file's full read).
bool PrintedTextReadsBackWhole(const char* text, size_t size);

// True when the bytes of `file` from its position on are exactly the byte-order mark and the
// text that PrintPolicyText prints for `lists`, up to the file's end, and that text reads back
// whole: the file then reads as `lists`, record for record. False as soon as a byte differs,
// the text would not read back whole, or the file cannot be read; the file's position is then
// anywhere. Reads a chunk at a time: neither the text nor the file is held whole. Throws
// std::bad_alloc when memory runs out.
bool FileHoldsPrintedLists(HANDLE file, const PolicyLists& lists);

#endif  // EDR_PLUGIN_LOCALFILE_PRINTED_LISTS_MATCH_H_
