// A text handed on piece by piece, so that a large one is never held whole.
#ifndef EDR_PLUGIN_LOCALFILE_TEXT_PIECES_H_
#define EDR_PLUGIN_LOCALFILE_TEXT_PIECES_H_

#include <cstddef>
#include <functional>

// The size of a piece, in bytes: what is held of a large text at a time while it is printed,
// written or read.
constexpr size_t kTextPieceBytes = size_t{64} * 1024;

// Takes the next piece of a text; false when it could not be taken, which stops the text.
using TextPieceSink = std::function<bool(const char* piece, size_t size)>;

// Hands a whole text to the sink, piece by piece; false when the sink refused a piece.
using TextSource = std::function<bool(const TextPieceSink& sink)>;

#endif  // EDR_PLUGIN_LOCALFILE_TEXT_PIECES_H_
