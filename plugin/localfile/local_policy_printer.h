// The local file's text printed straight from the lists, piece by piece, without a document.
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_PRINTER_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_PRINTER_H_

#include "plugin/localfile/text_pieces.h"
#include "plugin/policy/policy_lists.h"

// The size of the chunks that the printer hands on: the file is then written in a few large
// writes (a 3.5 MB file in four), which the system takes measurably faster than many small
// ones.
constexpr size_t kPrintedChunkBytes = 16 * kTextPieceBytes;

// Prints, in UTF-8 and in chunks of about `chunk_bytes`, exactly what TinyXML's printer
// prints for the document of the lists: the declaration, the root, one item per list with its
// kind attribute, one sub-item per record with the record's fields as attributes in layout
// order; four blanks per level and "\n" after every line; values escaped as TinyXML escapes
// them (AppendXmlEscaped), in double quotes unless the value holds one. So only a chunk is held
// at a time, never the whole text or a document of it. False when the sink refused a chunk.
// Throws std::bad_alloc when memory runs out.
bool PrintPolicyText(const PolicyLists& lists, const TextPieceSink& sink,
                     size_t chunk_bytes = kPrintedChunkBytes);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_PRINTER_H_
