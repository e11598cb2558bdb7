#pragma once

#include "storedreplysink.h"

class JobControl;
class RecordSink;

// The search index of the job's folder: at the job's end the folder's pages, as its
// record lists them, are indexed on another thread; what goes wrong there comes back as
// log lines and never changes how the job ends.
class SearchIndexSink : public StoredReplySink
{
public:
    SearchIndexSink(const RecordSink* record, JobControl* control);

    // Each page is indexed from the record at the end, not one by one.
    void replyStored(const StoredReply&) override {}
    void jobEnded() override;

private:
    const RecordSink* m_record;
    JobControl* m_control;
};
