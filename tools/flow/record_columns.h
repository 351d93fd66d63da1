// The columns of the record files, one table (record_columns.cpp) that the CSV header, the CSV rows
// and the JSON lines all read: a column appears only where the computation mode serves its statistic,
// and the dense flow's columns only with --flow dense, after the others.
#pragma once

#include "frame_record.h"
#include "options.h"

#include <dravix/modes.h>

#include <string>
#include <vector>

namespace dravix::flow {

struct RecordColumn;

class RecordFormat {
  public:
    RecordFormat(ComputationMode mode, FlowChoice flow);

    // The column names, comma-separated, with a line end.
    std::string csv_header() const;
    // One row: numbers in their shortest exact form; an unknown value (no timestamp, a singular fit's
    // parameters) is an empty field, and the flag of a singular fit is 1 or 0.
    std::string csv_row(const FrameRecord& record) const;
    // One JSON object on one line with the same names: unknown values are null, the flag is a boolean.
    std::string json_line(const FrameRecord& record) const;

    std::vector<std::string> names() const;

  private:
    std::vector<const RecordColumn*> columns_;
};

} // namespace dravix::flow
