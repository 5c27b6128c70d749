// The formats that packed values, masks and sparse images share with the
// margin operations and the codec: narrow storage types and their reading
// and writing rules, location masks with their bit rules and rank index,
// and the sparse geometry.
#pragma once

#include "core/byte_order.h"
#include "storage/mask_bits.h"
#include "storage/mask_index.h"
#include "storage/narrow_type.h"
#include "storage/narrow_writing.h"
#include "storage/sparse_geometry.h"
