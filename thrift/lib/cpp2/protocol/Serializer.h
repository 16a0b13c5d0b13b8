#pragma once

// Serialization of application errors chosen by protocol id (0 Binary,
// 2 Compact): the bare record, or a complete exception message with its
// envelope. An unknown protocol id is logged ("Invalid protocol from client")
// and gives a null result, which callers must test.

#include <cstdint>
#include <memory>
#include <string_view>

#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp/TApplicationException.h"

namespace apache::thrift {

std::unique_ptr<corval::IOBuf> serializeErrorStruct(std::uint16_t protocolId,
                                                    const TApplicationException& exception);

std::unique_ptr<corval::IOBuf> serializeError(std::uint16_t protocolId,
                                              const TApplicationException& exception,
                                              std::string_view methodName, std::int32_t seqid);

}  // namespace apache::thrift
