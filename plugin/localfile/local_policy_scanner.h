// The local file read straight into records, without a document, when it has the plain form
// that the writer gives it.
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_SCANNER_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_SCANNER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "plugin/base/status.h"
#include "plugin/localfile/text_pieces.h"
#include "plugin/policy/policy_lists.h"

// A record that the file holds but the lists do not take: one of its values is too long.
struct LeftOutRecord {
  int list_index;
  const FieldSpec* field;  // the first field, in layout order, whose value does not fit
  size_t length;           // that value's length in wide characters
};

// Puts the next bytes of the file into `buffer`, at most `capacity` of them, and their number
// into `*size`: 0 at the end of the file. False when the file cannot be read.
using ByteSource = std::function<bool(char* buffer, size_t capacity, size_t* size)>;

// The plain form: the UTF-8 byte-order mark and the writer's declaration; a root without
// attributes holding at least one item; each item with one kind attribute (WhiteListType or
// BlackListType, "0" to "3") and sub-items without content, whose attributes are fields of
// the item's record type, each at most once, in quotes, with no entity but the five named
// ones and the writer's &#xHH; for a control character; well-formed UTF-8; whitespace between
// the tags and nothing after the root. Anything else (another encoding, a comment, text,
// deeper elements, an unknown attribute) is not the plain form. The form is stricter than
// TinyXML in every respect, so what it reads, the document reader reads alike: the same
// records in the same lists, a later item of a kind replacing an earlier one, the same records
// left out.
//
// The file is read front to back in pieces, so that only a piece, or one element that is
// longer, is held at a time: a large file is never held whole beside its records.
//
// Two readers of this file stand in front of TinyXML: this one and the one-pass reader
// (xml/xml_subset_reader.h) that edrhost counts the rules with. The one-pass reader needs the
// whole text in memory and hands out UTF-8 values; the plug-in would then hold a large
// policy's whole file beside its records, where this holds a piece and decodes each value
// straight into its record's wide text. edrhost holds the bytes whole anyway, for their digest,
// and counts elements of any kind, which this refuses. Neither reads every file that TinyXML
// reads, so TinyXML's document decides each other file, and each reader is held to it by its
// differential tests and fuzzer.
//
// `lists` must be empty at the call. Ok when the file was read into `lists`; kRefused when it
// is not of the plain form, which the document reader must then read; kIoError when the source
// failed; kOutOfMemory when memory ran out. Unless ok, `lists` holds nothing useful.
Status ScanLocalPolicy(const ByteSource& source, PolicyLists* lists,
                       std::vector<LeftOutRecord>* left_out);

// The same over bytes in memory, handed on `piece_size` of them at a time (tests split a file
// everywhere).
Status ScanLocalPolicy(const std::string& bytes, PolicyLists* lists,
                       std::vector<LeftOutRecord>* left_out, size_t piece_size = kTextPieceBytes);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_SCANNER_H_
