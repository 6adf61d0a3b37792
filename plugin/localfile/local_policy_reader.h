// Reading the local policy file back into the eight current lists.
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_READER_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_READER_H_

#include "plugin/base/status.h"
#include "plugin/policy/policy_lists.h"
#include "text/wide_string.h"

class TiXmlElement;

// Replaces the eight lists by the file at `path`, read through that wide path. Elements are found
// by position, whatever their names: the first element of the document is the root, its element
// children are the items, theirs the sub-items. An item's list comes from its WhiteListType and
// BlackListType attributes ("0" to "3", white first); an item of no known kind is skipped, and a
// later item of a kind replaces an earlier one. A record with a value too long for its field is
// left out and logged at kLogFailure.
//
// A file whose elements nest deeper than kMaxXmlNesting, or with an element of more
// attributes than kMaxXmlAttributes, is refused with a line at kLogFailure and then counts as
// unreadable, as a malformed one does: its read takes time in proportion to its size. So does
// anything at the path that is not a regular file (a folder, a fifo, a device), which is never
// waited on or read.
//
// When the file cannot be loaded, has no root or no item, or the read fails part way, the
// lists are left exactly as they were: the new lists are built aside and take the place of
// the old ones only once the whole file has been read. True when they took it. Never throws.
//
// A file of the form that the writer gives it is read without a document (see
// local_policy_scanner.h); any other goes through TinyXML's document, with the same result.
bool ReadLocPlcXml(const WideString& path, PolicyLists* current);

// The same read at a delivery of `delivered`. When the file holds exactly what the writer
// writes for `delivered`, and that text reads back whole (see printed_lists_match.h), reading
// it would give `delivered`, record for record: it is only compared with their printed text, a
// piece at a time, the read's line is logged, `*holds_delivered` is set and true is given, and
// `current` is left to the caller, whose lists the file's are. Any other file is read as
// ReadLocPlcXml reads it: the same lists, the same lines, in the same order.
bool ReadLocPlcXmlAgainst(const WideString& path, const PolicyLists& delivered,
                          PolicyLists* current, bool* holds_delivered);

// The same read through TinyXML's document alone: what the plain-form read must agree with,
// line for line and record for record.
bool ReadLocPlcXmlAsDocument(const WideString& path, PolicyLists* current);

// Reads the sub-items of one item into `list`, emptied first; each sub-item becomes one
// record, its fields taken from the attributes of the same names; one with long values is
// then removed from the item. `list_index` names the list in log lines. kOutOfMemory, the one
// failure, when memory could not be had; the list then holds what was read before. Never
// throws. One instantiation per record type.
template <typename Item>
Status ReadSubItems(TiXmlElement* item, int list_index, ItemList<Item>* list);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_READER_H_
