#include "RecordInserter.h"

#include "ArchiveStruct.h"
#include "DateTime.h"
#include "JournalStruct.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace ZQ_namespace;

namespace {

// Rows a statement: 11 values each stays far below both engines' limit of
// bound values (SQLite 32766, PostgreSQL 65535).
constexpr int kBatch = 200;
constexpr int kColumns = 11;

QString InsertSql(int rows) {
    QString sql = QStringLiteral(
        "INSERT INTO records (meter_id, kind, seq, bytes, stamp, v_plus, v_minus, work_minutes, "
        "flags, event_code, read_id) VALUES ");
    for (int i = 0; i < rows; ++i) {
        sql += i ? QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                 : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    return sql;
}

// Writers of one meter's history take turns on this advisory lock (held to
// the end of the transaction), in a space of keys of this program's own
// beside the claims'. SQLite needs none: a write transaction holds the file.
constexpr int64_t kHistoryLockSpace = int64_t{0x5A52} << 40;

std::set<HistoryJoin::Record> Known(const std::vector<HistoryJoin::Record>& stored) {
    return {stored.begin(), stored.end()};
}

// `list` (newest first) without the records of `known`; of records the
// list holds more than once, the oldest.
std::vector<HistoryJoin::Record> Sift(std::set<HistoryJoin::Record> known,
                                      const std::vector<HistoryJoin::Record>& list) {
    std::vector<HistoryJoin::Record> fresh;
    for (auto r = list.rbegin(); r != list.rend(); ++r) {
        if (known.insert(*r).second) {
            fresh.push_back(*r);
        }
    }
    std::reverse(fresh.begin(), fresh.end());
    return fresh;
}

}  // namespace

// The record's time stamp as the device wrote it (the hour of an hourly
// record is the hour it began); null when the bytes hold no real date.
QVariant RecordStamp(int kind, const HistoryJoin::Record& r) {
    TDateTime day = 0;
    const int minute = kind == akJournal ? r[4] : 0;
    const int second = kind == akJournal ? r[5] : 0;
    if (!TryEncodeDate(2000 + r[0], r[1], r[2], day) || r[3] > 23 || minute > 59 || second > 59) {
        return QVariant();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.000", 2000 + r[0], r[1], r[2],
                  r[3], minute, second);
    return QString::fromLatin1(text);
}

RecordInserter::RecordInserter(FleetDatabase& database, int64_t meterId, int64_t readId)
    : database(database), meterId(meterId), readId(readId) {
    if (database.IsPostgres()) {
        FleetScalar(database, QStringLiteral("SELECT pg_advisory_xact_lock(CAST(? AS BIGINT))"),
                    {SqlInt(kHistoryLockSpace | meterId)});
    }
}

std::vector<HistoryJoin::Record> RecordInserter::Unknown(
    const std::vector<HistoryJoin::Record>& stored, const std::vector<HistoryJoin::Record>& list) {
    return Sift(Known(stored), list);
}

std::vector<HistoryJoin::Record> RecordInserter::Unstored(
    int kind, const std::vector<HistoryJoin::Record>& list) {
    // Equal bytes have equal time stamps: only the stored records between
    // the list's oldest and newest stamps, and those with none when the list
    // has such, can be the same as one of the list.
    QVariant oldest, newest;
    bool undated = false;
    for (const HistoryJoin::Record& r : list) {
        const QVariant stamp = RecordStamp(kind, r);
        if (stamp.isNull()) {
            undated = true;
            continue;
        }
        if (oldest.isNull() || stamp.toString() < oldest.toString()) {
            oldest = stamp;
        }
        if (newest.isNull() || stamp.toString() > newest.toString()) {
            newest = stamp;
        }
    }
    std::set<HistoryJoin::Record> known;
    const auto collect = [&](const QString& where, QVariantList values) {
        FleetQuery q(database,
                     QStringLiteral("SELECT bytes FROM records WHERE meter_id = ? AND kind = ? AND ") +
                         where);
        values.prepend(kind);
        values.prepend(SqlInt(meterId));
        q.Run(values);
        while (q.Next()) {
            const QByteArray bytes = q.Value(0).toByteArray();
            HistoryJoin::Record r{};
            if (bytes.size() == static_cast<qsizetype>(r.size())) {
                std::memcpy(r.data(), bytes.constData(), r.size());
                known.insert(r);
            }
        }
    };
    if (!oldest.isNull()) {
        collect(QStringLiteral("stamp >= ? AND stamp <= ?"), {oldest, newest});
    }
    if (undated) {
        collect(QStringLiteral("stamp IS NULL"), {});
    }
    return Sift(std::move(known), list);
}

RecordInserter::~RecordInserter() = default;

void RecordInserter::Add(int kind, int64_t seq, const HistoryJoin::Record& r) {
    QVariant vPlus, vMinus, work, flags, event;
    if (kind == akJournal) {
        JournalStruct j;
        std::memcpy(&j, r.data(), sizeof j);
        event = j.EventCode();
    } else {
        ArchiveStruct a;
        std::memcpy(&a, r.data(), sizeof a);
        vPlus = SqlReal(a.VPlus());
        vMinus = SqlReal(a.VMinus());
        work = SqlInt(a.WorkTime());
        flags = a.flags;
    }
    queued << SqlInt(meterId) << kind << SqlInt(seq)
           << QByteArray(reinterpret_cast<const char*>(r.data()), static_cast<qsizetype>(r.size()))
           << RecordStamp(kind, r) << vPlus << vMinus << work << flags << event << SqlKeyOrNull(readId);
    if (queued.size() == kBatch * kColumns) {
        Store();
    }
}

size_t RecordInserter::Flush() {
    Store();
    const size_t count = stored;
    stored = 0;
    return count;
}

void RecordInserter::Store() {
    if (queued.isEmpty()) {
        return;
    }
    const int rows = static_cast<int>(queued.size() / kColumns);
    if (rows == kBatch) {
        if (!full) {
            full = std::make_unique<FleetQuery>(database, InsertSql(kBatch));
        }
        full->Run(queued);
        stored += static_cast<size_t>(full->RowsAffected());
    } else {
        FleetQuery part(database, InsertSql(rows));
        part.Run(queued);
        stored += static_cast<size_t>(part.RowsAffected());
    }
    queued.clear();
}
