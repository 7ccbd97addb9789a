#pragma once
// The statistics table as a sheet, for the statistics window's Excel export.

#include "history/Statistics.h"
#include "reports/Sheet.h"

namespace pt::reports {

/// The table shown: pages as numbers, the cost in roubles when some kind has a price, the total and the pages
/// without a price after it.
Sheet statisticsSheet(const history::Statistics& statistics);

} // namespace pt::reports
