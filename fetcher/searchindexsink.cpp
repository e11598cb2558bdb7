#include "searchindexsink.h"

#include <QFileInfo>

#include "backgroundindexer.h"
#include "jobcontrol.h"
#include "recordsink.h"

SearchIndexSink::SearchIndexSink(const RecordSink* record, JobControl* control)
    : m_record(record)
    , m_control(control)
{
}

void SearchIndexSink::jobEnded()
{
    // The record lists the folder's pages; without one there is nothing to index by.
    if (!m_record->written())
        return;
    JobControl* control = m_control;
    BackgroundIndexer::start({QFileInfo(m_record->path()).absolutePath()}, control,
                             [control](const QString& line) { control->log(line); });
}
