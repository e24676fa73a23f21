// The database itself: its schema brought up once and kept, work that is
// not committed leaving nothing, PostgreSQL reached through libpq's own
// environment and files, and SQLite's readers never in a writer's way.
#include "CaseNames.h"
#include "Exception.h"
#include "FleetQuery.h"
#include "FleetSchema.h"
#include "FleetTestSupport.h"
#include "HistoryStore.h"
#include "MeterRegister.h"
#include "PostgresUri.h"

#include <QFile>

#include <cstdlib>

namespace {

ZQ_PRINT_CASES_BY_NAME

using FleetDatabaseTest = FleetTest;

TEST_P(FleetDatabaseTest, MigratesOnceAndRefusesANewerSchema) {
    const int latest = static_cast<int>(FleetMigrations().size());
    {
        auto db = Open();
        EXPECT_EQ(db->SchemaVersion(), latest);
        MeterRegister(*db).Add(PortMeter("Котельная"));
    }
    {
        // Opened again: nothing applied twice, nothing lost.
        auto db = Open();
        EXPECT_EQ(db->SchemaVersion(), latest);
        EXPECT_EQ(FleetScalar(*db, "SELECT COUNT(*) FROM schema_version").toInt(), latest);
        EXPECT_TRUE(MeterRegister(*db).Find("Котельная"));
        FleetScalar(*db, "INSERT INTO schema_version (version, applied) VALUES (?, ?)",
                    {latest + 1, SqlTime(SqlNow())});
    }
    try {
        Open();
        ADD_FAILURE() << "a schema newer than the program's was opened";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("версию схемы " + std::to_string(latest + 1)),
                  std::string::npos)
            << e.what();
    }
}

// Every public write inside a transaction of the caller's: rolled back,
// none of them left a trace; committed with one of them refused inside it,
// the others stay and the refused one left nothing.
TEST_P(FleetDatabaseTest, WorkNotCommittedLeavesNothing) {
    auto db = Open();
    MeterRegister meters(*db);
    HistoryStore store(*db);
    ZQValve read = Reading(4711);
    read.HourArchive = Hours(5, 1);
    {
        FleetDatabase::Transaction t(*db);
        const int64_t id = meters.Add(PortMeter("A"));
        const int64_t readId =
            store.BeginRead(id, store.BeginRound("host/1/1", SqlNow()), SqlNow());
        store.AddParameters(id, readId, SqlNow(), read);
        store.AddNewest(id, read, readId);
        meters.SetSerial(id, 4711);
    }
    EXPECT_TRUE(meters.List().empty());
    for (const char* table : {"meters", "rounds", "reads", "parameters", "records"}) {
        EXPECT_EQ(FleetScalar(*db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0)
            << table;
    }

    const int64_t id = meters.Add(PortMeter("A"));
    meters.SetSerial(id, 4711);
    {
        FleetDatabase::Transaction t(*db);
        store.AddNewest(id, read, 0);
        ZQValve other = Reading(4712);
        other.HourArchive = Hours(9, 6);
        EXPECT_THROW(store.Import(id, other), Exception);
        EXPECT_THROW(meters.Add(PortMeter("A")), Exception);
        t.Commit();
    }
    EXPECT_EQ(store.Whole(id).HourArchive, Hours(5, 1));
    EXPECT_EQ(meters.List().size(), 1u);
}

ZQ_FLEET_ENGINES(FleetDatabaseTest);

// SQLite in write-ahead-log mode: a reader in the middle of its reading
// neither waits for a writer nor makes the writer wait (in the rollback
// journal the commit would wait out the busy time-out for it, then fail).
TEST(SqliteWal, ReaderAndWriterNeverWaitForEachOther) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fleet.sqlite")).toStdString();
    auto writer = FleetDatabase::Open(path);
    auto reader = FleetDatabase::Open(path);
    const int64_t id = MeterRegister(*writer).Add(PortMeter("A"));
    ZQValve read;
    read.HourArchive = Hours(3, 1);
    auto count = [&] { return FleetScalar(*reader, "SELECT COUNT(*) FROM records").toInt(); };

    FleetExec(*reader, "BEGIN");
    EXPECT_EQ(count(), 0);
    {
        FleetDatabase::Transaction t(*writer);
        HistoryStore(*writer).AddNewest(id, read, 0);
        EXPECT_EQ(count(), 0);  // not committed yet
        t.Commit();
    }
    EXPECT_EQ(count(), 0);  // the reader's snapshot
    FleetExec(*reader, "COMMIT");
    EXPECT_EQ(count(), 3);
}

struct UriCase {
    const char* name;
    const char* uri;
    bool valid;
    PostgresUri expected;
};

class PostgresUriParse : public testing::TestWithParam<UriCase> {};

TEST_P(PostgresUriParse, GivesQpsqlWhatLibpqWouldTake) {
    const UriCase& c = GetParam();
    std::string error;
    const std::optional<PostgresUri> uri = ParsePostgresUri(c.uri, error);
    ASSERT_EQ(uri.has_value(), c.valid) << error;
    if (!c.valid) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(uri->host, c.expected.host);
    EXPECT_EQ(uri->port, c.expected.port);
    EXPECT_EQ(uri->user, c.expected.user);
    EXPECT_EQ(uri->password, c.expected.password);
    EXPECT_EQ(uri->dbname, c.expected.dbname);
    EXPECT_EQ(uri->options, c.expected.options);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, PostgresUriParse,
    testing::Values(
        UriCase{"EverythingFromTheEnvironment", "postgresql://", true, {}},
        UriCase{"AllParts",
                "postgres://meter%40reader:s%3Acret@db.example:6543/fleet%20db?sslmode=require&"
                "application_name=zq",
                true,
                {"db.example", 6543, "meter@reader", "s:cret", "fleet db",
                 "sslmode='require';application_name='zq'"}},
        UriCase{"Ipv6HostAndQuotedValue",
                "postgresql://[::1]/fleet?service=it's%5Cours",
                true,
                {"::1", 0, "", "", "fleet", "service='it\\'s\\\\ours'"}},
        UriCase{"SocketFolderAsParameter",
                "postgresql:///fleet?host=%2Fvar%2Frun%2Fpostgresql",
                true,
                {"", 0, "", "", "fleet", "host='/var/run/postgresql'"}},
        UriCase{"SeveralHosts", "postgresql://a:5432,b:5432/fleet", false, {}},
        UriCase{"PortOutOfRange", "postgresql://a:70000/fleet", false, {}},
        UriCase{"ParameterNameNotAWord", "postgresql:///fleet?ssl-mode=x", false, {}},
        UriCase{"SeparatorInAValue", "postgresql:///fleet?options=a%3Bb", false, {}},
        UriCase{"NotPostgres", "mysql://host/fleet", false, {}}),
    [](const testing::TestParamInfo<UriCase>& info) { return std::string(info.param.name); });

// PostgreSQL reached as libpq would be: the parts a URI leaves out from its
// environment, a password from a password file and never from the URI or a
// command line, the URI's parameters passed on.
class PostgresConnection : public testing::Test {
protected:
    // Sets or, for null, unsets a variable for this case.
    void Set(const char* name, const char* value) {
        saved.emplace_back(
            name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    void TearDown() override {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            it->second ? setenv(it->first.c_str(), it->second->c_str(), 1)
                       : unsetenv(it->first.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(PostgresConnection, TakesWhatTheUriLeavesOutFromLibpq) {
    const std::string host = std::getenv("PGHOST") ? std::getenv("PGHOST") : "";
    const std::string port = std::getenv("PGPORT") ? std::getenv("PGPORT") : "";
    const std::string user = std::getenv("PGUSER") ? std::getenv("PGUSER") : "";
    const std::string password = std::getenv("PGPASSWORD") ? std::getenv("PGPASSWORD") : "";
    const std::string dbname = std::getenv("PGDATABASE") ? std::getenv("PGDATABASE") : "";
    ASSERT_FALSE(host.empty() || port.empty() || user.empty() || password.empty())
        << "run under pg_virtualenv";
    {
        auto db = FleetDatabase::Open("postgresql://");
        EXPECT_TRUE(db->IsPostgres());
        EXPECT_EQ(db->Name(), "postgresql://" + user + "@" + host + ":" + port + "/" + dbname);
    }

    QTemporaryDir dir;
    const QString passfile = dir.filePath(QStringLiteral("pgpass"));
    auto writePassfile = [&](const std::string& word) {
        QFile file(passfile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString("*:*:*:" + user + ":" + word + "\n"));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    Set("PGPASSWORD", nullptr);
    for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE"}) {
        Set(name, nullptr);
    }
    const std::string uri = "postgresql://" + user + "@" + host + ":" + port + "/" + dbname +
                            "?passfile=" + passfile.toStdString() + "&application_name=zq_fleet";
    writePassfile(password);
    {
        auto db = FleetDatabase::Open(uri);
        EXPECT_EQ(FleetScalar(*db, "SELECT current_setting('application_name')").toString(),
                  QStringLiteral("zq_fleet"));
        EXPECT_EQ(db->Name().find(password), std::string::npos);
    }
    writePassfile("wrong");
    try {
        FleetDatabase::Open(uri);
        ADD_FAILURE() << "a wrong password was let in";
    } catch (const Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(host + ":" + port + "/" + dbname), std::string::npos) << text;
        EXPECT_NE(text.find("не открывается"), std::string::npos) << text;
    }
}

// TLS to a server whose certificate a CA made for the run signed
// (pg_tls.sh): verify-full lets in only that CA's server, and only under the
// name its certificate was made for.
TEST(PostgresTls, VerifyFullTrustsOnlyItsCaUnderItsName) {
    const char* dir = std::getenv("ZQ_TEST_TLS_DIR");
    const char* port = std::getenv("PGPORT");
    const char* dbname = std::getenv("PGDATABASE");
    ASSERT_TRUE(dir && port && dbname) << "run under pg_tls.sh";
    const auto uri = [&](const std::string& host, const std::string& ca) {
        return "postgresql://" + host + ":" + port + "/" + dbname +
               "?sslmode=verify-full&sslrootcert=" + dir + "/" + ca;
    };
    {
        auto db = FleetDatabase::Open(uri("localhost", "ca.crt"));
        EXPECT_TRUE(
            FleetScalar(*db, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").toBool());
    }
    const std::pair<const char*, const char*> refused[] = {
        {"localhost", "other-ca.crt"},  // another CA's server
        {"127.0.0.1", "ca.crt"},        // the right CA, another name
    };
    for (const auto& [host, ca] : refused) {
        SCOPED_TRACE(std::string(host) + " " + ca);
        EXPECT_THROW(FleetDatabase::Open(uri(host, ca)), Exception);
    }
}

}  // namespace
