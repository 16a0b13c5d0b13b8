#pragma once

// Everything of the RPC metadata records: the enumerations, the records of
// both sides and their Compact and JSON serializers.

#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/JsonRecordCodec.h"
#include "generated/rpcmetadata/RequestRecords.h"
#include "generated/rpcmetadata/ResponseRecords.h"
#include "generated/rpcmetadata/RpcMetadataEnums.h"
