#pragma once

#include "FleetDatabase.h"
#include "FleetQuery.h"
#include "HistoryJoin.h"

#include <QVariantList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// Stores records of one meter with their decoded columns, many in one
// statement (a round trip to a PostgreSQL server each costs far more than
// the row), each record once: one whose bytes the meter's list holds
// already, or that came before in the same list, is left as it is.
//
// Construct it inside the write's transaction: it takes the meter's
// history lock, so that no other writer adds to the meter's lists between
// the look at what is stored and the inserts.
class RecordInserter {
public:
    // `readId` 0: the records came from a file.
    RecordInserter(FleetDatabase& database, int64_t meterId, int64_t readId);
    ~RecordInserter();

    // Of `list` (one list of the meter, newest first), the records to store:
    // those whose bytes the stored list does not hold, each once.
    std::vector<HistoryJoin::Record> Unstored(int kind, const std::vector<HistoryJoin::Record>& list);
    // The same when the caller has read the whole stored list already.
    static std::vector<HistoryJoin::Record> Unknown(const std::vector<HistoryJoin::Record>& stored,
                                                    const std::vector<HistoryJoin::Record>& list);

    // Queues a record of list `kind` (ArchiveKind) at place `seq`; it is
    // stored by Flush, or sooner. The caller has sorted out the stored ones.
    void Add(int kind, int64_t seq, const HistoryJoin::Record& record);
    // Stores what is queued. Returns how many records were stored since the
    // last Flush.
    size_t Flush();

private:
    void Store();

    FleetDatabase& database;
    int64_t meterId;
    int64_t readId;
    std::unique_ptr<FleetQuery> full;  // a whole batch
    QVariantList queued;
    size_t stored = 0;
};

// The time stamp of a record of list `kind` as the records' stamp column
// holds it; null when its bytes hold no real date.
QVariant RecordStamp(int kind, const HistoryJoin::Record& record);
