#pragma once

// A decode-only codec that recognises compressed data by its first bytes and
// hands it to the candidate codec that reads that format, with an optional
// terminal codec for data no candidate recognises.

#include <memory>
#include <vector>

#include "corval/io/compression/Codec.h"

namespace corval::io {

// Takes over `customCodecs` (asked first, in order; none null) and `terminalCodec`
// (may be null). The default candidates of every format the table supports
// follow, except those whose type a custom or the terminal codec already
// has. The result has type CodecType::userDefined and cannot compress
// (std::runtime_error).
//
// Decoding: the first candidate whose canUncompress accepts the data decodes
// it. When a candidate fails, the terminal codec decodes instead if there is
// one; otherwise the failure is passed on as a CodecError with the same
// message. Data nobody accepts goes to the terminal codec, or fails with
// "AutomaticCodec error: Unknown compressed data".
std::unique_ptr<Codec> createAutomaticCodec(std::vector<std::unique_ptr<Codec>> customCodecs = {},
                                            std::unique_ptr<Codec> terminalCodec = nullptr);

}  // namespace corval::io
