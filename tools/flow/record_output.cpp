// --csv and --jsonl: a record per frame, as the frames go.
#include "frame_output.h"
#include "record_columns.h"
#include "record_file.h"

namespace dravix::flow {
namespace {

// Turns a frame's record into one line of text and hands it to the RecordFile, which format_ never
// touches.
class RecordOutput final : public FrameOutput {
  public:
    RecordOutput(const std::string& path, RecordStyle style, ComputationMode mode, FlowChoice flow)
        : file_(path), style_(style), format_(mode, flow) {
        // The header goes out on construction, so a CSV without any frame still names its columns;
        // JSON lines carry the names themselves.
        if (style_ == RecordStyle::csv) {
            file_.append(format_.csv_header());
        }
    }

    void write(FrameResult& frame) override {
        // frame.record is dereferenced unchecked and must be set, which is why needs_record()
        // answers true.
        file_.append(style_ == RecordStyle::csv ? format_.csv_row(*frame.record)
                                                : format_.json_line(*frame.record));
    }

    void finish() override { file_.close(); }
    void discard() override { file_.remove(); }
    bool needs_record() const override { return true; }

  private:
    RecordFile file_;
    RecordStyle style_;
    RecordFormat format_;
};

} // namespace

std::unique_ptr<FrameOutput>
open_record_output(const std::string& path, RecordStyle style, ComputationMode mode, FlowChoice flow) {
    return std::make_unique<RecordOutput>(path, style, mode, flow);
}

} // namespace dravix::flow
