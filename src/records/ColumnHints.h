#pragma once
// The hints over the grid's column titles.

#include "store/PrinterStore.h"

#include <string>

namespace pt {

/// The hint shown over a column's title: what the field holds, in words ("общий счетчик"). The "№" column has
/// none (empty text).
const std::string& columnHint(PrinterColumn column);

} // namespace pt
