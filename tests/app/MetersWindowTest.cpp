// "Приборы" against simulated meters (zqsim --fleet), on an SQLite file and
// on a PostgreSQL database (when run under pg_virtualenv): a meter added
// through the dialog (a malformed address refused in place), one added by
// another program shown by the poll, a round that marks the meter that does
// not answer, the history opened in the main window, saved and exported,
// .arch files imported (another device's refused in a box); a round
// stopped in mid-read, which leaves its meter as it was; and the database
// chosen in the window, never with a password.
#include "ArchiveFile.h"
#include "ConsumptionReportDialog.h"
#include "FleetDatabase.h"
#include "FleetDatabaseDialog.h"
#include "HistoryStore.h"
#include "HourlyDocument.h"
#include "MainFrame.h"
#include "MeterDialog.h"
#include "MeterRegister.h"
#include "MetersForm.h"
#include "MetersModel.h"
#include "Settings.h"
#include "TExcelExport.h"
#include "WindowTestSupport.h"
#include "ZQArchive.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Devices that give the same records at every read.
const QStringList kDevice = {"--baud",
                             "0",
                             "--latency",
                             "0",
                             "--clock",
                             "2026-03-10T14:30:00",
                             "--frozen-clock",
                             "--hour",
                             "40",
                             "--day",
                             "8",
                             "--month",
                             "3",
                             "--journal",
                             "6"};
constexpr size_t kDeviceRecords = 40 + 8 + 3 + 6;

// zqsim --fleet: devices on listening sockets of their own, the lines it
// prints (address, serial number, live or mute) kept.
class FleetSim {
public:
    FleetSim(int devices, const QStringList& more) {
        process.start(
            QStringLiteral(ZQSIM_PATH),
            QStringList{"--fleet", QString::number(devices), "--tcp-listen", "127.0.0.1:0"} + more);
        while (process.waitForStarted(5000) && static_cast<int>(lines.size()) < devices) {
            if (process.canReadLine()) {
                lines.push_back(QString::fromUtf8(process.readLine().trimmed()).split(' '));
            } else if (!process.waitForReadyRead(5000)) {
                break;
            }
        }
    }
    ~FleetSim() {
        process.terminate();
        process.waitForFinished(5000);
    }
    bool Ready(int devices) const { return static_cast<int>(lines.size()) == devices; }
    QString Address(int device) const { return lines[device][0]; }
    uint32_t Serial(int device) const { return lines[device][1].toUInt(); }

private:
    QProcess process;
    std::vector<QStringList> lines;
};

Meter NetMeter(const std::string& name, const QString& address, const std::string& group) {
    Meter meter;
    meter.name = name;
    meter.group = group;
    meter.connection.CurrentChanel = 2;
    meter.connection.NetworkAddress = address.toStdString();
    meter.connection.NetAddress = 1;
    return meter;
}

class MetersWindowTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("fleet.sqlite").toStdString();
        if (std::string(GetParam()) == "PostgreSQL") {
            if (qEnvironmentVariableIsEmpty("PGHOST")) {
                GTEST_SKIP() << "PostgreSQL: run under pg_virtualenv (the ctest entry does)";
            }
            dbname = QStringLiteral("zq_meters_%1").arg(getpid());
            ASSERT_EQ(QProcess::execute("createdb", {dbname}), 0);
            target = "postgresql:///" + dbname.toStdString();
        }
        qputenv("ZQ_FLEET_DB", QByteArray::fromStdString(target));
        form = std::make_unique<TMainForm>();
        form->show();
        form->findChild<QAction*>("MetersAction")->trigger();
        meters = form->findChild<TMetersForm*>("MetersForm");
        ASSERT_NE(meters, nullptr);
        ASSERT_TRUE(meters->isVisible());
        model = meters->findChild<TMetersModel*>();
    }
    void TearDown() override {
        form.reset();
        qunsetenv("ZQ_FLEET_DB");
        if (!dbname.isEmpty()) {
            QProcess::execute("dropdb", {dbname});
        }
    }

    // The row of meter `name` in the model, or -1.
    int RowOf(const std::string& name) const {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->Row(row).meter.name == name) {
                return row;
            }
        }
        return -1;
    }
    QString Cell(const std::string& name, int column, int role = Qt::DisplayRole) const {
        return model->data(model->index(RowOf(name), column), role).toString();
    }
    // Makes meter `name` the one chosen in the table.
    void Choose(const std::string& name) {
        auto* view = meters->MetersView;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, 0).data().toString().toStdString() == name) {
                view->selectRow(row);
                return;
            }
        }
        ADD_FAILURE() << name << " is not shown";
    }
    bool RoundOver() const { return !meters->RoundRunning(); }

    QTemporaryDir dir;
    std::string target;
    QString dbname;  // PostgreSQL: the case's own database
    std::unique_ptr<TMainForm> form;
    TMetersForm* meters = nullptr;
    TMetersModel* model = nullptr;
};

TEST_P(MetersWindowTest, RegisterRoundHistoryAndImport) {
    FleetSim fleet(3, kDevice + QStringList{"--fleet-mute", "1"});
    ASSERT_TRUE(fleet.Ready(3));

    // "Добавить": a malformed network address keeps the dialog open with the
    // reason; mended, the meter joins the register.
    QString refusal;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TMeterDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->NameEdit->setText("Котельная 1");
        dialog->GroupCombo->setEditText("Север");
        dialog->ChanelCombo->setCurrentIndex(2);
        dialog->NetworkAddress->setText("127.0.0.1");
        dialog->OKButton->click();
        refusal = dialog->NetworkErrorLabel->isVisible() ? dialog->NetworkErrorLabel->text() : "";
        dialog->NetworkAddress->setText(fleet.Address(0));
        dialog->OKButton->click();
        EXPECT_FALSE(dialog->isVisible());
    });
    meters->AddButton->click();
    EXPECT_FALSE(refusal.isEmpty());
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(Cell("Котельная 1", TMetersModel::kConnection).toStdString(),
              "сеть " + fleet.Address(0).toStdString());
    EXPECT_EQ(Cell("Котельная 1", TMetersModel::kOutcome), "Не опрашивался");

    // Two more added by another program: the poll of the read log shows them.
    {
        const std::unique_ptr<FleetDatabase> other = FleetDatabase::Open(target);
        MeterRegister(*other).Add(NetMeter("Котельная 2", fleet.Address(1), "Север"));
        MeterRegister(*other).Add(NetMeter("Школа", fleet.Address(2), "Юг"));
    }
    meters->findChild<QTimer*>("ReadLogPoll")->setInterval(50);
    ASSERT_TRUE(WaitUntil([&] { return model->rowCount() == 3; }, 5000));
    EXPECT_EQ(meters->GroupCombo->count(), 3);  // every group, Север, Юг
    meters->GroupCombo->setCurrentIndex(meters->GroupCombo->findText("Юг"));
    EXPECT_EQ(meters->MetersView->model()->rowCount(), 1);
    meters->GroupCombo->setCurrentIndex(0);
    meters->SearchEdit->setText("котельная");
    EXPECT_EQ(meters->MetersView->model()->rowCount(), 2);
    meters->SearchEdit->clear();

    // "Опросить" with none chosen reads every meter shown; the one that
    // never answers is marked by its text and its row's tint.
    meters->MetersView->clearSelection();
    meters->RoundButton->click();
    EXPECT_TRUE(meters->StopButton->isEnabled());
    EXPECT_FALSE(meters->RoundButton->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return RoundOver(); }, 60000));
    EXPECT_EQ(meters->RoundTotals->text(), "Прочитано: 2, ошибок: 1, остановлено: 0, осталось: 0");
    for (const char* name : {"Котельная 1", "Котельная 2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Cell(name, TMetersModel::kOutcome), "Успех");
        EXPECT_EQ(Cell(name, TMetersModel::kRecords), QString::number(kDeviceRecords));
        EXPECT_EQ(Cell(name, TMetersModel::kRoundState),
                  QString("прочитан, новых записей: %1").arg(kDeviceRecords));
        EXPECT_FALSE(model->data(model->index(RowOf(name), 0), Qt::BackgroundRole).isValid());
    }
    EXPECT_EQ(Cell("Школа", TMetersModel::kOutcome), "Ошибка: Нет ответа от прибора");
    EXPECT_TRUE(model->data(model->index(RowOf("Школа"), 0), Qt::BackgroundRole).isValid());
    EXPECT_EQ(Cell("Котельная 1", TMetersModel::kSerial),
              QString("%1").arg(fleet.Serial(0), 9, 10, QChar('0')));

    // "Открыть историю": every record on the main window's pages, the
    // title naming the meter; then saved and exported as after a read.
    Choose("Котельная 1");
    meters->HistoryButton->click();
    EXPECT_EQ(form->windowTitle(), "ZQ Менеджер — история прибора «Котельная 1»");
    EXPECT_EQ(form->DocumentValve().Current.Serial, fleet.Serial(0));
    EXPECT_EQ(form->DocumentValve().HourArchive.size(), 40u);
    EXPECT_EQ(form->findChild<TArchiveFrame*>("HourArchiveFrame")->RowTexts().size(), 40u);
    EXPECT_EQ(form->findChild<TArchiveFrame*>("JournalFrame")->RowTexts().size(), 6u);
    const QString saved = dir.filePath("history.arch");
    ASSERT_TRUE(form->FileSaveAsAccept(saved));
    ZQValve file;
    ReadArchiveFile(saved.toStdString(), file);
    EXPECT_EQ(file.HourArchive, form->DocumentValve().HourArchive);
    EXPECT_EQ(file.Journal, form->DocumentValve().Journal);
    TExcelExport::SetExportFolder(dir.filePath("ZQ").toStdString());
    TExcelExport::SetOpener([](const std::string&) { return true; });
    form->findChild<QAction*>("ExcelExport")->trigger();
    TExcelExport::SetOpener({});
    TExcelExport::SetExportFolder({});
    EXPECT_EQ(QDir(dir.filePath("ZQ")).entryList({"*.xlsx"}).size(), 1);

    QString box;
    // "Отчёт о потреблении...": the period asked (the last whole month and
    // the group shown to start with; a last day before the first keeps the
    // dialog open), then the workbook written and handed on to be opened;
    // a folder that is not there fails in a box and hands nothing on.
    TConsumptionReportDialog period({"Север", "Юг"}, "Юг", meters);
    EXPECT_EQ(period.Group(), std::optional<std::string>("Юг"));
    EXPECT_EQ(period.From().day(), 1);
    EXPECT_EQ(period.To(), period.From().addMonths(1).addDays(-1));
    period.ToEdit->setDate(period.From().addDays(-1));
    period.show();
    period.done(QDialog::Accepted);
    EXPECT_TRUE(period.isVisible());
    EXPECT_TRUE(period.ErrorLabel->isVisible());
    period.done(QDialog::Rejected);
    QStringList written;
    TExcelExport::SetOpener([&](const std::string& path) {
        written << QString::fromStdString(path);
        return true;
    });
    const QString report = dir.filePath("report.xlsx");
    ASSERT_TRUE(meters->WriteConsumptionReport(QDate(2026, 3, 1), QDate(2026, 3, 31), std::nullopt,
                                               report));
    EXPECT_EQ(written, QStringList{report}) << "opened as an export is";
    QFile workbook(report);
    ASSERT_TRUE(workbook.open(QIODevice::ReadOnly));
    EXPECT_EQ(workbook.read(2), "PK") << "a zip, as .xlsx files are";
    AnswerModal([&](QWidget* modal) {
        box = modal->objectName();
        qobject_cast<QMessageBox*>(modal)->accept();
    });
    EXPECT_FALSE(meters->WriteConsumptionReport(QDate(2026, 3, 1), QDate(2026, 3, 31), std::nullopt,
                                                dir.filePath("missing/report.xlsx")));
    EXPECT_EQ(box, "ReportFailureBox");
    EXPECT_EQ(written.size(), 1);
    TExcelExport::SetOpener({});

    // "Импорт архивов": another device's file is refused in a box, nothing
    // stored; older records of the same device go behind the history.
    const QString other = dir.filePath("other.arch");
    const QString older = dir.filePath("older.arch");
    WriteArchiveFile(other.toStdString(), HourlyDocument(fleet.Serial(0) + 100, 5, {2020, 1, 1}));
    WriteArchiveFile(older.toStdString(), HourlyDocument(fleet.Serial(0), 25, {2020, 1, 1}));
    AnswerModal([&](QWidget* modal) {
        box = modal->objectName() + ": " + qobject_cast<QMessageBox*>(modal)->text();
        qobject_cast<QMessageBox*>(modal)->accept();
    });
    meters->ImportFiles({other, older});
    EXPECT_TRUE(box.startsWith("ImportFailureBox: Не импортированы:\nother.arch: Файл прибора №"))
        << box.toStdString();
    EXPECT_TRUE(box.endsWith("ничего не сохранено")) << box.toStdString();
    EXPECT_EQ(Cell("Котельная 1", TMetersModel::kRecords), QString::number(kDeviceRecords + 25));
    const std::unique_ptr<FleetDatabase> check = FleetDatabase::Open(target);
    const ZQValve whole = HistoryStore(*check).Whole(MeterRegister(*check).Find("Котельная 1")->id);
    ASSERT_EQ(whole.HourArchive.size(), 65u);
    EXPECT_EQ(whole.HourArchive.back(), HourlyDocument(0, 25, {2020, 1, 1}).HourArchive.back());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, MetersWindowTest, testing::Values("SQLite"),
                         [](const auto&) { return std::string("File"); });
INSTANTIATE_TEST_SUITE_P(Postgres, MetersWindowTest, testing::Values("PostgreSQL"),
                         [](const auto&) { return std::string("Cluster"); });

// "Остановить" in the middle of a meter's first read: the round ends at once,
// the meter stores nothing, and its read is told as stopped.
TEST(MetersWindowStopTest, StopEndsTheRoundAndLeavesTheMeterAsItWas) {
    QTemporaryDir dir;
    const std::string target = dir.filePath("fleet.sqlite").toStdString();
    qputenv("ZQ_FLEET_DB", QByteArray::fromStdString(target));
    // At 19200 baud a read of 1500 hourly records takes half a minute.
    FleetSim fleet(1, {"--baud", "19200", "--latency", "0", "--hour", "1500"});
    ASSERT_TRUE(fleet.Ready(1));
    {
        const std::unique_ptr<FleetDatabase> db = FleetDatabase::Open(target);
        MeterRegister(*db).Add(NetMeter("Медленный", fleet.Address(0), ""));
    }
    TMainForm form;
    form.findChild<QAction*>("MetersAction")->trigger();
    auto* meters = form.findChild<TMetersForm*>("MetersForm");
    auto* model = meters->findChild<TMetersModel*>();
    ASSERT_EQ(model->rowCount(), 1);
    meters->RoundButton->click();
    ASSERT_TRUE(WaitUntil([&] {
        return model->RoundState("Медленный").startsWith("читается") &&
               model->RoundState("Медленный") != "читается 0 %";
    }));
    meters->StopButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !meters->RoundRunning(); }, 3000));
    EXPECT_EQ(model->RoundState("Медленный"), "остановлен");
    EXPECT_EQ(meters->RoundTotals->text(), "Прочитано: 0, ошибок: 0, остановлено: 1, осталось: 0");
    EXPECT_EQ(meters->StatusLabel->text(), "Опрос остановлен");
    EXPECT_TRUE(meters->RoundButton->isEnabled());
    EXPECT_EQ(model->data(model->index(0, TMetersModel::kRecords)).toString(), "0");
    EXPECT_EQ(model->data(model->index(0, TMetersModel::kSerial)).toString(), "");
    qunsetenv("ZQ_FLEET_DB");
}

// "База данных...": a URI with a password is refused (passwords belong in
// ~/.pgpass) and nothing is kept; a file is opened and kept in the settings.
TEST(MetersWindowDatabaseTest, APasswordIsNeverKept) {
    QTemporaryDir dir;
    qunsetenv("ZQ_FLEET_DB");
    ASSERT_TRUE(SaveFleetDatabase(dir.filePath("first.sqlite").toStdString()));
    TMainForm form;
    form.findChild<QAction*>("MetersAction")->trigger();
    auto* meters = form.findChild<TMetersForm*>("MetersForm");
    const QString chosen = dir.filePath("chosen.sqlite");
    QString refusal;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TFleetDatabaseDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->DatabaseEdit->setText("postgresql://meters:secret@localhost/fleet");
        dialog->OKButton->click();
        refusal = dialog->ErrorLabel->text();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(LoadFleetDatabase(), dir.filePath("first.sqlite").toStdString());
        dialog->DatabaseEdit->setText(chosen);
        dialog->OKButton->click();
        EXPECT_FALSE(dialog->isVisible());
    });
    meters->DatabaseButton->click();
    EXPECT_TRUE(refusal.contains("~/.pgpass")) << refusal.toStdString();
    EXPECT_EQ(LoadFleetDatabase(), chosen.toStdString());
    EXPECT_EQ(meters->DatabaseLabel->text(), "База данных: " + chosen);
    EXPECT_TRUE(QFile::exists(chosen));
}

}  // namespace
