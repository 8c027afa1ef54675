// Every kind of statement the program runs, on the database file and on a
// PostgreSQL server, with the same results.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

#include "common/Fakes.h"
#include "common/PgCluster.h"
#include "common/TempDatabase.h"
#include "consult/Entries.h"
#include "consult/Unit5.h"
#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "controls/ReloadOffer.h"
#include "controls/ReportView.h"
#include "data/Unit2.h"
#include "data/engine/Backup.h"
#include "data/engine/Connection.h"
#include "data/engine/EngineError.h"
#include "data/engine/Quoting.h"
#include "data/engine/TableDataset.h"
#include "data/engine/Transaction.h"
#include "data/engine/pg/PgSession.h"
#include "platform/Paths.h"
#include "platform/Regional.h"

using namespace tavix;

namespace {

enum class Engine { File, Server };

const char* nameOf(Engine e) { return e == Engine::File ? "fichier SQLite" : "PostgreSQL"; }

// A fresh database of one engine, in the program's layout unless `old`
// gives the statements (SQLite's, PostgreSQL's) of an older one.
class Target {
public:
    Target(Engine engine, test::PgCluster* cluster, const QStringList& sqliteLayout = {},
           const QStringList& pgLayout = {})
        : engine_(engine), cluster_(cluster) {
        if (engine == Engine::File) {
            file_ = std::make_unique<test::TempDatabase>(sqliteLayout);
            path_ = file_->path();
        } else {
            path_ = cluster->createDatabase();
            for (const QString& s : pgLayout) cluster->exec(path_, s);
        }
    }
    const QString& path() const { return path_; }
    Engine engine() const { return engine_; }

private:
    Engine engine_;
    test::PgCluster* cluster_;
    std::unique_ptr<test::TempDatabase> file_;
    QString path_;
};

QStringList select(db::Connection& c, const QString& statement, const QStringList& fields) {
    db::Query q(c);
    q.add(statement);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next()) {
        QStringList cells;
        for (const QString& f : fields) cells << q.asString(f);
        out << cells.join(u'|');
    }
    return out;
}

QStringList rowsOf(db::TableDataset& t) {
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.fields().size(); ++c) cells << t.textAt(r, c);
        out << cells.join(u'|');
    }
    return out;
}

const DateTime kMonday(QDate(2026, 3, 2), QTime(9, 15, 0));

void addEntries(TDataModule2& m) {
    m.AddLogEntry("Poste1", "Dupont", "Saisie", kMonday, kMonday.addSecs(3600), 3600,
                  "l'apostrophe \"guillemets\"\nligne 2");
    m.AddLogEntry("", "Martin", "Appel", DateTime(QDate(2026, 3, 3), QTime(0, 0)),
                  DateTime(QDate(2026, 3, 3), QTime(0, 30)), 1800, "");
    m.AddLogEntry("Poste2", "Dupont", "Appel", kMonday.addDays(7), kMonday.addDays(7).addSecs(60),
                  0, "");
}

const QString kDupont = "Dupont \"&\" fils";

// "&Voir" in the consultation window, as a user clicks it; the report's
// lines (CR LF split) once it is read whole.
QStringList windowReport(const QString& activity, const QString& client, QDate from, QDate to,
                         bool comments, bool all) {
    TForm5 form;
    form.show();
    form.cbTravaux->setCurrentText(activity);
    form.cbClients->setCurrentText(client);
    form.dateDebut->setDateTime(QDateTime(from, QTime(15, 0)));
    form.DateFin->setDateTime(QDateTime(to, QTime(15, 0)));
    form.chkComm->setChecked(comments);
    form.chkTout->setChecked(all);
    form.Commenter->click();
    if (!QTest::qWaitFor([&] { return !form.reportRunning(); }, 20000)) return {"unfinished"};
    return form.RichEdit1->text().split("\r\n");
}

const QString kReport =
    "SELECT [USER], [SURVEILLANCES], [CLIENTS], [DEBUT], [FIN], [DUREE], [COMMENTAIRE] FROM "
    "activites ";
const QStringList kReportFields = {"USER", "SURVEILLANCES", "CLIENTS",    "DEBUT",
                                   "FIN",  "DUREE",         "COMMENTAIRE"};

struct Case {
    const char* name;
    std::function<QStringList(TDataModule2&)> run;
    QStringList expected;
};

const Case kCases[] = {
    {"insert of log entries, read back by the report's SELECT",
     [](TDataModule2& m) {
         addEntries(m);
         return select(m.ADOConnection1, kReport + "ORDER BY DEBUT", kReportFields);
     },
     {"Poste1|Saisie|Dupont|02/03/2026 09:15:00|02/03/2026 10:15:00|3600|l'apostrophe "
      "\"guillemets\"\nligne 2",
      "|Appel|Martin|03/03/2026|03/03/2026 00:30:00|1800|",
      "Poste2|Appel|Dupont|09/03/2026 09:15:00|09/03/2026 09:16:00|0|"}},
    {"consultation SELECT with client, activity and date range",
     [](TDataModule2& m) {
         addEntries(m);
         return select(m.ADOConnection1,
                       kReport + " WHERE CLIENTS =" + db::quoted("Dupont") +
                           " AND SURVEILLANCES =" + db::quoted("Appel") +
                           " AND DEBUT>=#3/9/2026#  AND FIN<=#3/10/2026#  ORDER BY DEBUT",
                       kReportFields);
     },
     {"Poste2|Appel|Dupont|09/03/2026 09:15:00|09/03/2026 09:16:00|0|"}},
    {"date-times compared to the second with # literals",
     [](TDataModule2& m) {
         addEntries(m);
         return select(m.ADOConnection1,
                       "SELECT CLIENTS FROM activites WHERE DEBUT = #3/2/2026 9:15:00# OR "
                       "FIN = #3/9/2026 09:16:00# ORDER BY DEBUT",
                       {"CLIENTS"});
     },
     {"Dupont", "Dupont"}},
    {"entries for printing and export, selected with bound values",
     [](TDataModule2& m) {
         addEntries(m);
         QStringList out;
         EntryFilter filter;
         filter.client = "Dupont";
         filter.from = QDate(2026, 3, 1);
         filter.to = QDate(2026, 3, 9);
         const auto keep = [&](const Entry& e) {
             out << QString::number(e.id) + "|" + e.user + "|" + e.activity + "|" +
                        e.start.toIso() + "|" + QString::number(e.duration);
         };
         forEachEntry(m.ADOConnection1, filter, keep);
         filter.all = true;
         forEachEntry(m.ADOConnection1, filter, keep);
         return out;
     },
     {"1|Poste1|Saisie|2026-03-02 09:15:00|3600", "3|Poste2|Appel|2026-03-09 09:15:00|0",
      "1|Poste1|Saisie|2026-03-02 09:15:00|3600", "2||Appel|2026-03-03 00:00:00|1800",
      "3|Poste2|Appel|2026-03-09 09:15:00|0"}},
    {"a value cannot change the statement",
     [](TDataModule2& m) {
         addEntries(m);
         return select(
             m.ADOConnection1,
             "SELECT CLIENTS FROM activites WHERE CLIENTS = " + db::quoted("x' OR '1'='1") +
                 " OR CLIENTS = " + db::quoted("x\" OR \"1\"=\"1"),
             {"CLIENTS"});
     },
     {}},
    {"lists: clients added by the chooser, activities in ORDRE",
     [](TDataModule2& m) {
         for (const char* name : {"Zoé", "Alpha", "Bêta"})
             m.ExecuteSql("INSERT INTO clients (NOM) SELECT " + db::quoted(name));
         m.tblTravaux.open();
         for (const auto& [label, order] :
              {std::pair{"Trois", "30"}, std::pair{"Un", "10"}, std::pair{"Deux", "20"}}) {
             m.tblTravaux.append();
             m.tblTravaux.setFieldText("TRAVAUX", label);
             m.tblTravaux.setFieldText("ORDRE", order);
             m.tblTravaux.post();
         }
         TRadioGroup group("Clients");
         m.FillClients(group);
         QStringList out =
             select(m.ADOConnection1, "SELECT NOM FROM Clients ORDER BY NOM", {"NOM"});
         out += select(m.ADOConnection1, "select ID, TRAVAUX from travaux ORDER BY ORDRE",
                       {"TRAVAUX"});
         out << QString::number(group.items().size());
         out += select(m.ADOConnection1, "select * from clients where NOM=" + db::quoted("Zoé"),
                       {"NOM"});
         return out;
     },
     {"Alpha", "Bêta", "Zoé", "Un", "Deux", "Trois", "3", "Zoé"}},
    {"editors: insert, rename and delete through the table datasets",
     [](TDataModule2& m) {
         m.tblClients.open();
         for (const char* name : {"A", "B", "C"}) {
             m.tblClients.append();
             m.tblClients.setFieldText("NOM", name);
             m.tblClients.post();
         }
         m.tblClients.setRecNo(1);
         m.tblClients.setFieldText("NOM", "B renommé");
         m.tblClients.post();
         m.tblClients.setRecNo(0);
         m.tblClients.deleteRecord();
         m.tblClients.refresh();
         QStringList out = rowsOf(m.tblClients);
         out << m.tblClients.fields().first().name + "/" +
                    QString::number(m.tblClients.fields().size());
         return out;
     },
     {"B renommé", "C", "NOM/1"}},
    {"grid: filter and sort in SQL, recalculation of an end",
     [](TDataModule2& m) {
         addEntries(m);
         db::TableDataset& t = m.ADOTable1;
         t.setFilter("CLIENTS ='Dupont' AND DEBUT>='01/03/2026'  AND FIN<='10/03/2026' ");
         t.setFiltered(true);
         t.open();
         t.setSort("DUREE ASC");
         QStringList out = rowsOf(t);
         t.first();
         t.edit();
         t.setFieldText("FIN", regional::dateTimeToText(
                                   t.asDateTime("DEBUT").addSecs(t.asInteger("DUREE") + 5)));
         t.post();
         t.refresh();
         out << t.asString("FIN");
         t.setFilter("SURVEILLANCES LIKE 'app*'");
         out << QString::number(t.recordCount());
         out << t.fields().first().name;
         return out;
     },
     {"3|Appel|Dupont|09/03/2026 09:15:00|09/03/2026 09:16:00|0||Poste2",
      "1|Saisie|Dupont|02/03/2026 09:15:00|02/03/2026 10:15:00|3600|l'apostrophe "
      "\"guillemets\"\nligne 2|Poste1",
      "09/03/2026 09:15:05", "2", "ID"}},
    {"the report read by the consultation window, comments and a client with \" and &",
     [](TDataModule2& m) {
         addEntries(m);
         m.AddLogEntry("Poste3", kDupont, "Saisie", kMonday.addSecs(7200),
                       kMonday.addSecs(7200 + 45), 45, "remarque & \"citée\"");
         QStringList out =
             windowReport("Tous", kDupont, kMonday.date(), kMonday.date(), true, false);
         out << "--";
         out += windowReport("Tous", "Tous", kMonday.date(), kMonday.date(), false, true);
         return out;
     },
     {"Poste3\tSaisie\t" + kDupont + "\t02/03/2026 11:15:00\t02/03/2026 11:15:45\t00:00:45",
      "\tremarque & \"citée\"",
      QString(208, u'-') + "Total\t\t\t\t\t02/03/2026 11:15:00\t\t02/03/2026 11:15:45\t\t00:00:45",
      "--", "Poste1\tSaisie\tDupont\t02/03/2026 09:15:00\t02/03/2026 10:15:00\t01:00:00",
      "Poste3\tSaisie\t" + kDupont + "\t02/03/2026 11:15:00\t02/03/2026 11:15:45\t00:00:45",
      "\tAppel\tMartin\t03/03/2026\t03/03/2026 00:30:00\t00:30:00",
      "Poste2\tAppel\tDupont\t09/03/2026 09:15:00\t09/03/2026 09:16:00\t00:00:00",
      QString(208, u'-') +
          "Total\t\t\t\t\t02/03/2026 09:15:00\t\t09/03/2026 09:16:00\t\t01:30:45"}},
    {"purge through \"&Purger la base\": the copy holds what the base held",
     [](TDataModule2& m) {
         addEntries(m);
         test::FakeClock fixed(DateTime(QDate(2026, 4, 1), QTime(12, 0, 7)));
         auto& boxes = dynamic_cast<test::ScriptedBoxes&>(messageBoxes());
         boxes.answers = {true, true};
         boxes.informs.clear();
         {
             TForm5 form;
             form.show();
             form.ColorButton1->click();
         }
         QStringList out = boxes.informs;
         out += select(m.ADOConnection1, "SELECT COUNT(*) AS n FROM activites", {"n"});
         const QString copy = m.BackupPath(fixed.now());
         {
             db::Connection saved;
             saved.setConnectionString("Data Source=" + copy);
             saved.open();
             out += select(saved, "SELECT CLIENTS, DEBUT FROM activites ORDER BY DEBUT",
                           {"CLIENTS", "DEBUT"});
         }
         QFile::remove(copy);
         return out;
     },
     {"Suivi des surveillances vide", "0", "Dupont|02/03/2026 09:15:00", "Martin|03/03/2026",
      "Dupont|09/03/2026 09:15:00"}},
    {"schema check of the current layout",
     [](TDataModule2& m) {
         QStringList out{QString::number(m.SchemaVersion())};
         for (const char* table : {"clients", "travaux", "activites"}) {
             QStringList names;
             for (const auto& f : m.ADOConnection1.tableFields(table)) names << f.name;
             out << names.join(',');
         }
         return out;
     },
     {"7", "NOM", "ID,TRAVAUX,ORDRE", "ID,SURVEILLANCES,CLIENTS,DEBUT,FIN,DUREE,COMMENTAIRE,USER"}},
};

class BothEnginesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "MOLVERAN", "TAVIX").clear();
    }
    test::ScriptedBoxes boxes;
};

TEST_F(BothEnginesTest, EveryStatementKindGivesTheSameResults) {
    TAVIX_PG_OR_SKIP(cluster);
    for (const Case& c : kCases) {
        for (const Engine engine : {Engine::File, Engine::Server}) {
            SCOPED_TRACE(std::string(c.name) + " — " + nameOf(engine));
            Target target(engine, cluster);
            TDataModule2 module;
            module.DatabasePath = target.path();
            ASSERT_TRUE(module.OpenDatabase()) << boxes.errors.join('\n').toStdString();
            try {
                EXPECT_EQ(c.run(module), c.expected);
            } catch (const Error& e) {
                ADD_FAILURE() << e.message().toStdString();
            }
        }
    }
}

// A second workstation on the same base, with a connection of its own: it
// stores entries, each marked "autre <n>", and says which were acknowledged.
class OtherWorkstation {
public:
    OtherWorkstation(Engine engine, const QString& path) : engine_(engine) {
        if (engine == Engine::File) {
            sqlite3_open_v2(QFile::encodeName(path).constData(), &file_, SQLITE_OPEN_READWRITE,
                            nullptr);
            sqlite3_busy_timeout(file_, 20000);
        } else {
            server_ = PQconnectdb(path.toUtf8().constData());
        }
    }
    ~OtherWorkstation() {
        if (file_) sqlite3_close(file_);
        if (server_) PQfinish(server_);
    }
    bool store(int n) {
        const QByteArray sql =
            QString(
                "INSERT INTO activites (\"USER\", \"SURVEILLANCES\", \"CLIENTS\", "
                "\"DEBUT\", \"FIN\", \"DUREE\", \"COMMENTAIRE\") VALUES ('Poste9', "
                "'Appel', 'Autre', '2026-03-04 08:00:00', '2026-03-04 08:00:01', 1, "
                "'autre %1')")
                .arg(n)
                .toUtf8();
        if (file_)
            return sqlite3_exec(file_, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        PGresult* r = PQexec(server_, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }

private:
    Engine engine_;
    sqlite3* file_ = nullptr;
    PGconn* server_ = nullptr;
};

QStringList commentsIn(const QString& sqliteFile) {
    QStringList out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(sqliteFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT COMMENTAIRE FROM activites", -1, &stmt, nullptr);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// "&Purger la base" while a second workstation stores an entry after
// another: every entry it was told is stored is afterwards in the base or in
// the copy, never in both, never in neither; and the copy holds every entry
// the purge removed.
TEST_F(BothEnginesTest, APurgeWhileAnotherWorkstationStoresLosesNothing) {
    TAVIX_PG_OR_SKIP(cluster);
    constexpr int kRows = 20000;  // enough that the copy takes a while
    for (const Engine engine : {Engine::File, Engine::Server}) {
        SCOPED_TRACE(nameOf(engine));
        Target target(engine, cluster);
        const QString bulk =
            engine == Engine::File
                ? QString(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                      "i < %1) INSERT INTO activites (\"USER\", SURVEILLANCES, CLIENTS, "
                      "DEBUT, FIN, DUREE, COMMENTAIRE) SELECT 'Poste1', 'Saisie', 'Martin', "
                      "'2026-03-02 08:00:00', '2026-03-02 09:00:00', 3600, 'base ' || i "
                      "FROM n")
                      .arg(kRows)
                : QString(
                      "INSERT INTO activites (\"USER\", \"SURVEILLANCES\", \"CLIENTS\", "
                      "\"DEBUT\", \"FIN\", \"DUREE\", \"COMMENTAIRE\") SELECT 'Poste1', "
                      "'Saisie', 'Martin', timestamp '2026-03-02 08:00:00', timestamp "
                      "'2026-03-02 09:00:00', 3600, 'base ' || i FROM generate_series(1, "
                      "%1) AS i")
                      .arg(kRows);
        TDataModule2 module;
        module.DatabasePath = target.path();
        ASSERT_TRUE(module.OpenDatabase());
        if (engine == Engine::File) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(target.path()).constData(), &db,
                            SQLITE_OPEN_READWRITE, nullptr);
            ASSERT_EQ(sqlite3_exec(db, bulk.toUtf8().constData(), nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        } else {
            cluster->exec(target.path(), bulk);
        }

        test::FakeClock fixed(DateTime(QDate(2026, 4, 1), QTime(12, 0, 7)));
        std::atomic<bool> done{false};
        std::atomic<int> acknowledgedCount{0};
        std::vector<int> acknowledged;
        std::thread other([&] {
            OtherWorkstation second(engine, target.path());
            for (int n = 1; !done; ++n) {
                if (second.store(n)) {
                    acknowledged.push_back(n);
                    ++acknowledgedCount;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // The second workstation is storing before the purge begins.
        ASSERT_TRUE(QTest::qWaitFor([&] { return acknowledgedCount >= 3; }, 10000));
        boxes.answers = {true, true};
        boxes.informs.clear();
        boxes.errors.clear();
        {
            TForm5 form;
            form.show();
            form.ColorButton1->click();
        }
        const int before = acknowledgedCount;
        // ...and goes on after it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return acknowledgedCount >= before + 3; }, 10000));
        done = true;
        other.join();
        EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join('\n').toStdString();
        EXPECT_EQ(boxes.informs, QStringList{"Suivi des surveillances vide"});

        const QString copy = module.BackupPath(fixed.now());
        const QStringList inCopy = commentsIn(copy);
        const QStringList inBase =
            engine == Engine::File
                ? commentsIn(target.path())
                : cluster->rows(target.path(), "SELECT \"COMMENTAIRE\" FROM activites");
        QFile::remove(copy);
        int copied = 0;
        for (const QString& c : inCopy) copied += c.startsWith("base ");
        EXPECT_EQ(copied, kRows);
        for (const QString& c : inBase) EXPECT_FALSE(c.startsWith("base ")) << c.toStdString();
        const QSet<QString> base(inBase.begin(), inBase.end());
        const QSet<QString> saved(inCopy.begin(), inCopy.end());
        EXPECT_GT(acknowledged.size(), 6u);
        for (const int n : acknowledged) {
            const QString mark = QString("autre %1").arg(n);
            EXPECT_NE(base.contains(mark), saved.contains(mark))
                << mark.toStdString() << (base.contains(mark) ? " in both" : " in neither");
        }
    }
}

// The older layout (no USER, TRAVAUX and CLIENT) converts on both engines,
// values kept; a USER in another letter case blocks that step on both.
TEST_F(BothEnginesTest, OlderLayoutConvertsAlike) {
    TAVIX_PG_OR_SKIP(cluster);
    const struct {
        const char* name;
        QString extraSqlite, extraPg;
        int version;
        const char* message;
    } layouts[] = {
        {"oldest", "", "", 0, "Conversion effectuée"},
        {"user in another case", ", user TEXT(255)", ", \"user\" varchar(255)", 0,
         "Erreur de conversion"},
    };
    for (const auto& l : layouts) {
        for (const Engine engine : {Engine::File, Engine::Server}) {
            SCOPED_TRACE(std::string(l.name) + " — " + nameOf(engine));
            const QStringList sqlite = {
                "CREATE TABLE clients (NOM TEXT(255))",
                "CREATE TABLE travaux (ID INTEGER PRIMARY KEY AUTOINCREMENT, TRAVAUX TEXT(255), "
                "ORDRE INTEGER)",
                "CREATE TABLE activites (ID INTEGER PRIMARY KEY AUTOINCREMENT, TRAVAUX TEXT(32), "
                "CLIENT TEXT(32), DEBUT DATETIME, FIN DATETIME, DUREE INTEGER, COMMENTAIRE "
                "TEXT(255)" +
                    l.extraSqlite + ")",
                "INSERT INTO activites (TRAVAUX, CLIENT, DEBUT, FIN, DUREE) VALUES ('Saisie', "
                "'Dupont', '2026-03-02 09:00:00', '2026-03-02 10:00:00', 3600)"};
            const QStringList pg = {
                "CREATE TABLE clients (\"NOM\" varchar(255))",
                "CREATE TABLE travaux (\"ID\" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY "
                "KEY, \"TRAVAUX\" varchar(255), \"ORDRE\" integer)",
                "CREATE TABLE activites (\"ID\" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY "
                "KEY, \"TRAVAUX\" varchar(32), \"CLIENT\" varchar(32), \"DEBUT\" timestamp, "
                "\"FIN\" timestamp, \"DUREE\" integer, \"COMMENTAIRE\" varchar(255)" +
                    l.extraPg + ")",
                "INSERT INTO activites (\"TRAVAUX\", \"CLIENT\", \"DEBUT\", \"FIN\", \"DUREE\") "
                "VALUES ('Saisie', 'Dupont', '2026-03-02 09:00:00', '2026-03-02 10:00:00', "
                "3600)"};
            Target target(engine, cluster, sqlite, pg);
            TDataModule2 module;
            module.DatabasePath = target.path();
            ASSERT_TRUE(module.OpenDatabase());
            EXPECT_EQ(module.SchemaVersion(), l.version);
            boxes.informs.clear();
            module.ConvertSchema(module.SchemaVersion());
            EXPECT_EQ(boxes.informs, QStringList{l.message});
            EXPECT_EQ(
                select(module.ADOConnection1, "SELECT SURVEILLANCES, CLIENTS, DEBUT FROM activites",
                       {"SURVEILLANCES", "CLIENTS", "DEBUT"}),
                QStringList{"Saisie|Dupont|02/03/2026 09:00:00"});
            if (QString(l.message) != "Conversion effectuée") continue;
            // The converted database takes entries and edits its clients.
            module.AddLogEntry("Poste1", "Martin", "Appel", kMonday, kMonday.addSecs(60), 60, "");
            module.tblClients.open();
            module.tblClients.append();
            module.tblClients.setFieldText("NOM", "Martin");
            module.tblClients.post();
            EXPECT_EQ(select(module.ADOConnection1,
                             "SELECT [USER], CLIENTS FROM activites ORDER BY DEBUT DESC",
                             {"USER", "CLIENTS"})
                          .first(),
                      "Poste1|Martin");
            EXPECT_EQ(select(module.ADOConnection1, "SELECT NOM FROM clients", {"NOM"}),
                      QStringList{"Martin"});
        }
    }
}

}  // namespace

namespace {

// Entries n0..n<count-1> stored straight into the base, their starts out of
// order and, one entry in two, shared with another entry.
void storeEntries(Engine engine, test::PgCluster* cluster, const QString& path, int count) {
    const int minutes = count / 2 + 1;
    if (engine == Engine::Server) {
        cluster->exec(path,
                      QString("INSERT INTO activites (\"USER\", \"SURVEILLANCES\", \"CLIENTS\", "
                              "\"DEBUT\", \"FIN\", \"DUREE\", \"COMMENTAIRE\") SELECT 'Poste1', "
                              "'Saisie', CASE WHEN i % 2 = 0 THEN 'Dupont' ELSE 'Martin' END, "
                              "timestamp '2026-01-05 08:00' + ((i * 7919) % %2) * interval '1 "
                              "minute', timestamp '2026-01-05 08:30' + ((i * 7919) % %2) * "
                              "interval '1 minute', 1800, 'n' || i FROM generate_series(0, %1 - "
                              "1) AS i")
                          .arg(count)
                          .arg(minutes));
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray sql =
        QString(
            "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < %1) "
            "INSERT INTO activites (\"USER\", SURVEILLANCES, CLIENTS, DEBUT, FIN, DUREE, "
            "COMMENTAIRE) SELECT 'Poste1', 'Saisie', CASE WHEN i % 2 = 0 THEN 'Dupont' ELSE "
            "'Martin' END, datetime('2026-01-05 08:00:00', '+' || ((i * 7919) % %2) || ' "
            "minutes'), datetime('2026-01-05 08:30:00', '+' || ((i * 7919) % %2) || ' "
            "minutes'), 1800, 'n' || i FROM s")
            .arg(count)
            .arg(minutes)
            .toUtf8();
    EXPECT_EQ(sqlite3_exec(db, count > 0 ? sql.constData() : "SELECT 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// The report's reader, read a row per call as a busy window would, gives
// exactly the entries a whole read gives, in the same order: whatever the
// count, where the server's slices end (one slice exactly, a boundary
// mid-read), stopped early, with a bound filter, and inside a transaction
// that holds entries of its own not yet committed.
TEST_F(BothEnginesTest, AStreamedReadGivesWhatTheWholeReadGives) {
    TAVIX_PG_OR_SKIP(cluster);
    struct StreamCase {
        int count;
        bool dupontOnly;
        int stopAfter;  // -1: to the end
    };
    const StreamCase cases[] = {{0, false, -1},      {1, false, -1},     {256, false, -1},
                                {768, false, -1},    {20000, false, -1}, {20000, true, -1},
                                {20000, false, 300}, {3000, false, 256}};
    for (const StreamCase& c : cases) {
        // The whole read: the entries as stored, ordered by start, ties in
        // the order they were stored.
        QStringList whole;
        {
            std::vector<std::pair<int, int>> order;  // minutes, n
            for (int i = 0; i < c.count; ++i)
                if (!c.dupontOnly || i % 2 == 0)
                    order.push_back({(i * 7919) % (c.count / 2 + 1), i});
            std::sort(order.begin(), order.end());
            const DateTime base(QDate(2026, 1, 5), QTime(8, 0));
            for (const auto& [minutes, n] : order)
                whole << QString("n%1|%2|%3")
                             .arg(n)
                             .arg(base.addSecs(minutes * 60).toIso(),
                                  n % 2 == 0 ? "Dupont" : "Martin");
        }
        if (c.stopAfter >= 0) whole = whole.mid(0, c.stopAfter);
        for (const Engine engine : {Engine::File, Engine::Server}) {
            SCOPED_TRACE(QString("%1 entries%2, stop after %3 — %4")
                             .arg(c.count)
                             .arg(c.dupontOnly ? " of Dupont" : "")
                             .arg(c.stopAfter)
                             .arg(nameOf(engine))
                             .toStdString());
            Target target(engine, cluster);
            TDataModule2 module;
            module.DatabasePath = target.path();
            ASSERT_TRUE(module.OpenDatabase());  // on a server, makes the tables
            storeEntries(engine, cluster, target.path(), c.count);
            EntryFilter filter;
            filter.all = !c.dupontOnly;
            filter.client = "Dupont";
            filter.from = QDate(2026, 1, 1);
            filter.to = QDate(2027, 1, 1);
            QStringList streamed;
            try {
                EntryCursor cursor(module.ADOConnection1, filter);
                bool done = false;
                while (!done && streamed.size() != c.stopAfter)
                    done = cursor.read(0, [&](const Entry& e) {
                        streamed << e.comment + "|" + e.start.toIso() + "|" + e.client;
                    });
            } catch (const Error& e) {
                ADD_FAILURE() << e.message().toStdString();
            }
            EXPECT_EQ(streamed, whole);

            // Stopped or not, the read holds nothing on the base: the
            // connection goes on writing, and reads its own uncommitted
            // entry.
            QStringList afterwards;
            try {
                db::Transaction transaction(module.ADOConnection1);
                module.ADOConnection1.execute(
                    "INSERT INTO activites (SURVEILLANCES, CLIENTS, DEBUT, FIN, DUREE, "
                    "COMMENTAIRE) SELECT \"Appel\", \"Dupont\", #1/1/2026 07:00:00#, #1/1/2026 "
                    "07:10:00#, 600, \"avant tout\"");
                EntryCursor first(module.ADOConnection1, filter);
                first.read(0, [&](const Entry& e) { afterwards << e.comment; });
                transaction.commit();
            } catch (const Error& e) {
                ADD_FAILURE() << e.message().toStdString();
            }
            EXPECT_EQ(afterwards, QStringList{"avant tout"});
            if (engine == Engine::Server) {
                EXPECT_EQ(cluster
                              ->scalar(target.path(),
                                       "SELECT count(*) FROM pg_stat_activity WHERE "
                                       "application_name = 'Tavix' AND state <> 'idle'")
                              .toInt(),
                          0);
            }
        }
    }
}

class ServerTest : public BothEnginesTest {};

int countOn(test::PgCluster& cluster, const QString& database) {
    return cluster.scalar(database, "SELECT count(*) FROM activites").toInt();
}

// A password in the setting is refused without being repeated; a server
// that cannot be reached is named with the cause. Either way the start
// goes on without a database.
TEST_F(ServerTest, SecretsAreRefusedAndAnUnreachableServerIsNamed) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    const struct {
        QString setting;
        QStringList said;
    } cases[] = {
        {"postgresql://tavix:Sesame42@localhost/base", {".pgpass", "mot de passe"}},
        {database + " password=Sesame42", {".pgpass", "pg_service.conf"}},
        {"host=/dossier/absent dbname=base", {"« /dossier/absent »", "base « base »", ":"}},
    };
    for (const auto& c : cases) {
        boxes.errors.clear();
        TDataModule2 module;
        module.DatabasePath = c.setting;
        EXPECT_FALSE(module.OpenDatabase()) << c.setting.toStdString();
        EXPECT_FALSE(module.ADOConnection1.connected());
        ASSERT_EQ(boxes.errors.size(), 1);
        for (const QString& part : c.said)
            EXPECT_TRUE(boxes.errors[0].contains(part)) << boxes.errors[0].toStdString();
        EXPECT_FALSE(boxes.errors[0].contains("Sesame42"));
    }
}

// A database holding other tables keeps them; one without any of the
// program's tables gets all three, each with a primary key.
TEST_F(ServerTest, AnEmptyDatabaseGetsTheLayoutAndOtherTablesStay) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    cluster->exec(database, "CREATE TABLE autre (x integer); INSERT INTO autre VALUES (1)");
    TDataModule2 module;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    EXPECT_EQ(
        cluster->rows(
            database,
            "SELECT c.relname FROM pg_class c JOIN pg_index i ON i.indrelid = "
            "c.oid AND i.indisprimary WHERE c.relnamespace = 'public'::regnamespace ORDER BY 1"),
        (QStringList{"activites", "clients", "coordonnees_clients", "numerotation",
                     "registre_factures", "tarifs", "travaux"}));
    EXPECT_EQ(cluster->scalar(database, "SELECT x FROM autre"), "1");
    // A second workstation finds the tables and makes nothing.
    TDataModule2 second;
    second.DatabasePath = database;
    EXPECT_TRUE(second.OpenDatabase());
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join('\n').toStdString();
}

// Two workstations edit one row: the later save is refused, names the row,
// and the edit can be made again once the row is read anew.
TEST_F(ServerTest, TheLaterSaveOfARowChangedElsewhereIsRefused) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    TDataModule2 first, second;
    for (TDataModule2* m : {&first, &second}) {
        m->DatabasePath = database;
        ASSERT_TRUE(m->OpenDatabase());
    }
    first.AddLogEntry("", "Dupont", "Saisie", kMonday, kMonday.addSecs(60), 60, "");
    for (TDataModule2* m : {&first, &second}) m->ADOTable1.open();
    EXPECT_EQ(second.ADOTable1.asString("COMMENTAIRE"), "");  // read before the other change

    first.ADOTable1.setFieldText("COMMENTAIRE", "premier");
    first.ADOTable1.post();
    second.ADOTable1.setFieldText("COMMENTAIRE", "second");
    try {
        second.ADOTable1.post();
        ADD_FAILURE() << "the second save went through";
    } catch (const db::RowChangedError& e) {
        EXPECT_TRUE(e.message().contains("n° 1")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("autre poste"));
    }
    EXPECT_EQ(cluster->scalar(database, "SELECT \"COMMENTAIRE\" FROM activites"), "premier");
    second.ADOTable1.cancel();
    second.ADOTable1.refresh();
    EXPECT_EQ(second.ADOTable1.asString("COMMENTAIRE"), "premier");
    second.ADOTable1.setFieldText("COMMENTAIRE", "second");
    second.ADOTable1.post();
    EXPECT_EQ(cluster->scalar(database, "SELECT \"COMMENTAIRE\" FROM activites"), "second");

    // From the grid or the navigator: the offer to read the row anew.
    first.ADOTable1.setFieldText("COMMENTAIRE", "refusé");
    boxes.answers = {false, true};
    db::postOrOfferReload(first.ADOTable1);
    EXPECT_EQ(first.ADOTable1.state(), db::TableDataset::State::Edit) << "declined: kept";
    db::postOrOfferReload(first.ADOTable1);
    ASSERT_EQ(boxes.confirms.size(), 2);
    EXPECT_TRUE(boxes.confirms[1].contains("relire")) << boxes.confirms[1].toStdString();
    EXPECT_EQ(first.ADOTable1.state(), db::TableDataset::State::Browse);
    EXPECT_EQ(first.ADOTable1.asString("COMMENTAIRE"), "second");
    EXPECT_EQ(cluster->scalar(database, "SELECT \"COMMENTAIRE\" FROM activites"), "second");
}

// The server goes away during work: stops are kept on the workstation, the
// user is told once, and they are stored once, by the retry, when the server
// is back; an insert the server already took is not stored twice.
TEST_F(ServerTest, StopsWhileTheServerIsDownArriveOnceWhenItIsBack) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    QTemporaryDir folder;
    TDataModule2 module;
    module.Waiting = WaitingEntries(folder.path());
    module.RetryIntervalMs = 100;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    const QString firstKey = newEntryKey();
    module.AddLogEntry("Poste1", "Dupont", "Saisie", kMonday, kMonday.addSecs(60), 60, "",
                       firstKey);

    cluster->stop();
    module.AddLogEntry("Poste1", "Dupont", "Appel", kMonday.addSecs(100), kMonday.addSecs(160), 60,
                       "pendant la panne");
    // The tracking window's stop: the state file goes, the entry waits here.
    const LogEntry third{"Poste1", "Martin", "Appel", kMonday.addSecs(200), kMonday.addSecs(260),
                         60,       ""};
    TimingState state;
    state.database = database;
    state.activity = "Appel";
    state.start = third.start;
    state.lastSeen = third.end;
    const QString stateFile = folder.filePath("surveillance-en-cours.json");
    PendingTiming::store(stateFile, state, third,
                         {[&](const LogEntry& e, const QString& key) {
                              return module.CountLogEntries(e.user, e.client, e.activity, e.start,
                                                            e.end, e.duration, e.comment, key);
                          },
                          [&](const LogEntry& e, const QString& key) {
                              module.AddLogEntry(e.user, e.client, e.activity, e.start, e.end,
                                                 e.duration, e.comment, key);
                          }});
    EXPECT_FALSE(QFile::exists(stateFile));
    ASSERT_EQ(boxes.informs.size(), 1) << "told once that it waits";
    EXPECT_TRUE(boxes.informs[0].contains("conservée")) << boxes.informs[0].toStdString();
    EXPECT_EQ(module.Waiting.list(database).size(), 2u);
    EXPECT_TRUE(boxes.errors.isEmpty());

    // The reply to the first insert was lost after the server committed it.
    const LogEntry stored{"Poste1", "Dupont", "Saisie", kMonday, kMonday.addSecs(60), 60, ""};
    module.Waiting.keep(database, firstKey, stored);

    cluster->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.informs.size() == 2; }, 15000));
    EXPECT_TRUE(boxes.informs[1].contains("enregistrées")) << boxes.informs[1].toStdString();
    EXPECT_EQ(countOn(*cluster, database), 3);
    EXPECT_EQ(cluster->rows(database, "SELECT \"COMMENTAIRE\" FROM activites ORDER BY \"DEBUT\""),
              (QStringList{"", "pendant la panne", ""}));
    EXPECT_TRUE(module.Waiting.list(database).empty());
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join('\n').toStdString();
}

}  // namespace

namespace {

// The copy made before a purge of a server database is a local file in the
// user's data folder, named after the database; when it cannot be made,
// the purge does not happen.
TEST_F(ServerTest, ThePurgeCopyOfAServerIsLocalAndAFailedCopyDeletesNothing) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    TDataModule2 module;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    addEntries(module);
    const DateTime now(QDate(2026, 4, 1), QTime(12, 30, 5));
    const QString target = module.BackupPath(now);
    EXPECT_EQ(QFileInfo(target).absolutePath(),
              QFileInfo(QFileInfo(paths::pendingTimingPath()).absolutePath()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(target).fileName(),
              test::PgCluster::databaseOf(database) + "-20260401-123005.bak");
    EXPECT_FALSE(target.contains(cluster->socketDir()));

    // Taken already: the copy is refused and the purge never runs.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile taken(target);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const auto purge = [&] {
        db::backupDatabase(module.ADOConnection1, module.BackupPath(now));
        module.ExecuteSql("DELETE * FROM activites");
    };
    EXPECT_THROW(purge(), db::EngineError);
    EXPECT_EQ(countOn(*cluster, database), 3);
    EXPECT_EQ(QFileInfo(target).size(), 0) << "the file in the way is left as it was";

    QFile::remove(target);
    purge();
    EXPECT_EQ(countOn(*cluster, database), 0);
    db::Connection copy;
    copy.setConnectionString("Data Source=" + target);
    copy.open();
    EXPECT_EQ(select(copy, "SELECT [USER] FROM activites ORDER BY DEBUT", {"USER"}),
              (QStringList{"Poste1", "", "Poste2"}));
}

}  // namespace

namespace {

// A grid on a server reads rows on demand, a page of neighbours per trip:
// once the first row is shown, the next ones are at hand even if the server
// goes away; rows further down are not read before they are asked for.
TEST_F(ServerTest, TheGridReadsAPageOfRowsPerTripOnDemand) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    TDataModule2 module;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    cluster->exec(database,
                  "INSERT INTO activites (\"SURVEILLANCES\", \"CLIENTS\", \"DEBUT\", \"FIN\", "
                  "\"DUREE\") SELECT 'Saisie', 'Client ' || i, timestamp '2026-01-01' + i * "
                  "interval '1 hour', timestamp '2026-01-01' + i * interval '1 hour', i FROM "
                  "generate_series(1, 500) AS i");
    db::TableDataset& t = module.ADOTable1;
    t.open();
    ASSERT_EQ(t.recordCount(), 500);
    const int clients = t.fieldIndex("CLIENTS");
    EXPECT_EQ(t.textAt(0, clients), "Client 1");
    cluster->stop();
    EXPECT_EQ(t.textAt(1, clients), "Client 2");
    EXPECT_EQ(t.textAt(63, clients), "Client 64");
    EXPECT_EQ(t.textAt(400, clients), "") << "never read, and the server is away";
    cluster->start();
}

}  // namespace

namespace {

// A long read keeps its connection for the next one; after a restart of the
// server that connection is dead, and the next read makes a new one rather
// than fail.
TEST_F(ServerTest, ALongReadAfterARestartOfTheServerStillReads) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    TDataModule2 module;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    cluster->exec(database,
                  "INSERT INTO activites (\"SURVEILLANCES\", \"CLIENTS\", \"DEBUT\", \"FIN\", "
                  "\"DUREE\") SELECT 'Saisie', 'Dupont', timestamp '2026-01-01' + i * interval "
                  "'1 hour', timestamp '2026-01-01' + i * interval '1 hour', i FROM "
                  "generate_series(1, 3000) AS i");
    EntryFilter filter;
    filter.all = true;
    const auto count = [&] {
        int n = 0;
        EntryCursor cursor(module.ADOConnection1, filter);
        while (!cursor.read(-1, [&](const Entry&) { ++n; })) {
        }
        return n;
    };
    EXPECT_EQ(count(), 3000);
    cluster->stop();
    cluster->start();
    try {
        EXPECT_EQ(count(), 3000);
    } catch (const Error& e) {
        ADD_FAILURE() << e.message().toStdString();
    }
}

// A connection lost inside a transaction does not go on outside it in a new
// session: the rest of the transaction fails, and work after it reconnects.
TEST_F(ServerTest, ALostConnectionEndsTheTransactionNotJustTheStatement) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    TDataModule2 module;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    {
        db::Transaction transaction(module.ADOConnection1);
        module.ADOConnection1.execute("INSERT INTO clients (NOM) SELECT \"avant\"");
        cluster->stop();
        cluster->start();
        EXPECT_THROW(module.ADOConnection1.execute("INSERT INTO clients (NOM) SELECT \"après\""),
                     db::pg::ServerUnreachable);
        EXPECT_THROW(transaction.commit(), db::EngineError);
    }
    EXPECT_EQ(cluster->scalar(database, "SELECT count(*) FROM clients"), "0");
    module.ADOConnection1.execute("INSERT INTO clients (NOM) SELECT \"ensuite\"");
    EXPECT_EQ(cluster->rows(database, "SELECT \"NOM\" FROM clients"), QStringList{"ensuite"});
}

}  // namespace

namespace {

// On a server a text compared with a date-time column is read in the
// regional form, never in PostgreSQL's own month-first order.
TEST_F(ServerTest, ATextComparedWithADateIsReadInTheRegionalForm) {
    TAVIX_PG_OR_SKIP(cluster);
    const QString database = cluster->createDatabase();
    TDataModule2 module;
    module.DatabasePath = database;
    ASSERT_TRUE(module.OpenDatabase());
    addEntries(module);
    EXPECT_EQ(select(module.ADOConnection1,
                     "SELECT CLIENTS FROM activites WHERE DEBUT = " +
                         db::quoted(regional::dateTimeToText(kMonday.addDays(7))),
                     {"CLIENTS"}),
              QStringList{"Dupont"});
    EXPECT_THROW(
        select(module.ADOConnection1,
               "SELECT CLIENTS FROM activites WHERE DEBUT < \"pas une date\"", {"CLIENTS"}),
        db::EngineError);
}

}  // namespace
