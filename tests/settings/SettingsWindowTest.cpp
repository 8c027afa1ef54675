#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "common/Fakes.h"
#include "controls/ColorButton.h"
#include "platform/Autostart.h"
#include "platform/Paths.h"
#include "settings/md5.h"
#include "settings/outils.h"
#include "settings/ui/Unit7.h"

using namespace tavix;

namespace {

QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "MOLVERAN", "TAVIX");
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings().clear();
        DisableAutostart();
        paths::setExecutablePath(exeDir.filePath("tavix"));
    }
    void TearDown() override {
        form.reset();
        DisableAutostart();
        paths::setExecutablePath({});
    }

    // A stored access code "Poste1" / "secret".
    static void storeAccessCode() {
        WriteSetting("user", "Poste1");
        WriteSetting("pwd", DigestHex("secret"));
    }

    TForm7& open() {
        form = std::make_unique<TForm7>();
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // "&Valider"; true when the window closed with OK.
    bool validate() {
        form->Button1->click();
        return form->result() == QDialog::Accepted && !form->isVisible();
    }

    QTemporaryDir exeDir;
    test::ScriptedBoxes boxes;
    test::ScriptedFiles files;
    test::ScriptedColors colors;
    std::unique_ptr<TForm7> form;
};

TEST_F(SettingsWindowTest, CaptionsAndTabOrder) {
    TForm7& w = open();
    EXPECT_EQ(w.windowTitle(), "Tavix");
    EXPECT_EQ(w.Label5->text(), "Paramétrage Tavix");
    EXPECT_EQ(w.Label4->text(), "Exemple");
#ifdef Q_OS_WIN
    EXPECT_EQ(w.CheckBox3->text(), "Lancer au démarrage de Windows");
#else
    // Nothing starts "with Windows" here: the session is what opens.
    EXPECT_EQ(w.CheckBox3->text(), "Lancer à l'ouverture de la session");
#endif
    EXPECT_EQ(w.Button1->BackColor(), clSilver);
    EXPECT_EQ(w.Button1->BorderColor(), clNavy);

    // Groups in order, "&Valider" before the colours, "&Annuler" last.
    QStringList order;
    QWidget* widget = w.CheckBox1;
    do {
        if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != w.CheckBox1 && order.size() < 40);
    EXPECT_EQ(order, QStringList({"CheckBox1", "CheckBox2", "CheckBox6", "CheckBox3", "CheckBox7",
                                  "CheckBox9", "Edit1", "Edit2", "Edit3", "CheckBox5", "CheckBox8",
                                  "Edit4", "Button2", "AwayMinutes", "qt_spinbox_lineedit",
                                  "Button1", "ColorButton2", "ColorButton4", "ColorButton5"}));
}

TEST_F(SettingsWindowTest, EachFlagTicksItsBoxAndIsWrittenBack) {
    const struct {
        int bit;
        const char* box;
    } cases[] = {{1, "CheckBox1"},  {2, "CheckBox2"},  {4, "CheckBox3"},   {16, "CheckBox5"},
                 {32, "CheckBox6"}, {64, "CheckBox7"}, {128, "CheckBox9"}, {256, "CheckBox8"}};
    WriteSetting("user", "Poste1");
    for (const auto& c : cases) {
        WriteSetting("config", QString::number(c.bit));
        TForm7& w = open();
        for (QCheckBox* box : w.findChildren<QCheckBox*>())
            EXPECT_EQ(box->isChecked(), box->objectName() == c.box)
                << c.bit << " " << box->objectName().toStdString();
        ASSERT_TRUE(validate()) << c.bit;
        EXPECT_EQ(ReadSetting("config"), QString::number(c.bit));
    }
}

TEST_F(SettingsWindowTest, ValidateAtOnceRewritesWhatIsShownAndNoColour) {
    WriteSetting("user", "Poste1");
    WriteSetting("sgbd", "/data/tâches.mdb");
    WriteSetting("config", "292");  // 4 + 32 + 256
    TForm7& w = open();
    EXPECT_EQ(w.Edit4->text(), "/data/tâches.mdb");
    settings().clear();  // what Valider writes appears again
    ASSERT_TRUE(validate());
    EXPECT_EQ(settings().allKeys(), QStringList({"absence", "config", "sgbd", "user"}))
        << "no password, no colour";
    EXPECT_EQ(ReadSetting("user"), "Poste1");
    EXPECT_EQ(ReadSetting("sgbd"), "/data/tâches.mdb");
    EXPECT_EQ(ReadSetting("config"), "292");
    EXPECT_TRUE(boxes.informs.isEmpty());
}

// "Base de données" takes a file or a server's address; an address holding
// a password is refused, the window stays open and nothing is written.
TEST_F(SettingsWindowTest, DatabaseBoxTakesAServerButNeverItsPassword) {
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {"/data/tâches.mdb", true},
        {"postgresql://poste1@serveur/tavix?sslmode=verify-full", true},
        {"host=serveur dbname=tavix user=poste1", true},
        {"service=tavix", true},
        {"keepalives=1 host=serveur dbname=tavix user=poste3", true},
        {"sslrootcert=/etc/tavix/racine.crt host=serveur dbname=tavix", true},
        {"gssencmode=disable dbname=tavix host=serveur", true},
        {"postgresql://poste1:Sesame42@serveur/tavix", false},
        {"host=serveur dbname=tavix password=Sesame42", false},
        {"keepalives=1 host=serveur dbname=tavix user=poste3 password=Sesame42", false},
        {"sslcert=/x.crt password='Sesame42' host=serveur", false},
        {"postgresql://serveur/tavix?password=Sesame42", false},
        {"sslpassword=Sesame42 host=serveur", false},
    };
    for (const auto& c : cases) {
        settings().clear();
        boxes.errors.clear();
        TForm7& w = open();
        w.Edit4->setText(c.text);
        EXPECT_EQ(validate(), c.accepted) << c.text.toStdString();
        if (c.accepted) {
            EXPECT_EQ(ReadSetting("sgbd"), c.text);
            EXPECT_TRUE(boxes.errors.isEmpty());
        } else {
            EXPECT_TRUE(settings().allKeys().isEmpty()) << "nothing written";
            ASSERT_EQ(boxes.errors.size(), 1);
            EXPECT_TRUE(boxes.errors[0].contains("~/.pgpass")) << boxes.errors[0].toStdString();
            EXPECT_FALSE(boxes.errors[0].contains("Sesame42"));
        }
    }
}

// A setting an older version saved with a password opens without it, as
// libpq reads the rest; confirming stores it so. Others show as stored.
TEST_F(SettingsWindowTest, AStoredPasswordIsNeverShown) {
    const struct {
        QString stored;
        QStringList shown;  // empty: as stored
    } cases[] = {
        {"keepalives=1 host=serveur dbname=tavix user=poste3 password=Sesame42",
         {"keepalives=1", "host=serveur", "dbname=tavix", "user=poste3"}},
        {"postgresql://poste1:Sesame42@serveur:5433/tavix?sslmode=require",
         {"host=serveur", "port=5433", "dbname=tavix", "user=poste1", "sslmode=require"}},
        {"host='/mes bases' sslpassword='Sesame42 bis' dbname='l\\'équipe'",
         {"host='/mes bases'", "dbname='l\\'équipe'"}},
        {"host=serveur dbname=tavix", {}},
        {"/data/tâches.mdb", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        settings().clear();
        WriteSetting("sgbd", c.stored);
        TForm7& w = open();
        const QString shown = w.Edit4->text();
        EXPECT_FALSE(shown.contains("Sesame42")) << shown.toStdString();
        if (c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.stored);
        }
        for (const QString& part : c.shown)
            EXPECT_TRUE(shown.contains(part))
                << part.toStdString() << " in " << shown.toStdString();
        ASSERT_TRUE(validate());
        EXPECT_EQ(ReadSetting("sgbd"), shown);
    }
}

TEST_F(SettingsWindowTest, StartWithTheSessionFollowsTheFlagNotTheEntry) {
    const struct {
        const char* config;
        bool entryBefore, ticked;
    } cases[] = {{"4", false, true}, {"0", true, false}, {"", false, false}};
    for (const auto& c : cases) {
        if (c.entryBefore)
            EnableAutostart("/old/place/tavix");
        else
            DisableAutostart();
        WriteSetting("config", c.config);
        TForm7& w = open();
        EXPECT_EQ(w.CheckBox3->isChecked(), c.ticked) << c.config;
        ASSERT_TRUE(validate());
        const QString expected = c.ticked ? '"' + paths::executablePath() + '"' : QString();
        EXPECT_EQ(autostart::command(), expected) << c.config;
    }
}

TEST_F(SettingsWindowTest, StoredPasswordShowsAs32Stars) {
    storeAccessCode();
    TForm7& w = open();
    EXPECT_EQ(w.Edit2->displayText(), QString(32, '*'));
    EXPECT_EQ(w.Edit3->displayText(), QString(32, '*'));
    EXPECT_EQ(w.Edit1->text(), "Poste1");
}

TEST_F(SettingsWindowTest, PasswordBoxes) {
    const QString old = DigestHex("secret");
    const struct {
        const char *edit2, *edit3;
        bool accepted;
        QString pwd;  // stored afterwards
    } cases[] = {
        {"neuf", "neuf", true, DigestHex("neuf")},
        {"", "", true, ""},
        {"neuf", nullptr, false, old},  // one box only: the other keeps the digest
        {"neuf", "Neuf", false, old},
    };
    for (const auto& c : cases) {
        storeAccessCode();
        WriteSetting("config", "1");
        TForm7& w = open();
        w.Edit1->setText("Autre");
        w.CheckBox2->setChecked(true);
        w.Edit2->setText(c.edit2);
        if (c.edit3) w.Edit3->setText(c.edit3);
        boxes.informs.clear();
        EXPECT_EQ(validate(), c.accepted) << c.edit2;
        EXPECT_EQ(ReadSetting("pwd"), c.pwd) << c.edit2;
        if (c.accepted) {
            EXPECT_TRUE(boxes.informs.isEmpty());
            EXPECT_EQ(ReadSetting("user"), "Autre");
            EXPECT_EQ(ReadSetting("config"), "3");
        } else {
            EXPECT_EQ(boxes.informs, QStringList{"mot de passe incorrect"}) << c.edit2;
            EXPECT_TRUE(w.isVisible()) << "the window stays open";
            EXPECT_EQ(w.Edit2->text(), c.edit2) << "and keeps what was typed";
            EXPECT_EQ(ReadSetting("user"), "Poste1") << "nothing else is written";
            EXPECT_EQ(ReadSetting("config"), "1");
        }
    }
}

// The digest is taken over Windows-1252 bytes: a password with characters
// outside the code page would be stored as question marks.
TEST_F(SettingsWindowTest, APasswordOutsideWindows1252IsRefusedWithItsCharacters) {
    const struct {
        const char* password;
        const char* named;  // the characters the message names; empty: stored
    } cases[] = {
        {"пароль", "пароль"}, {"clé\u0100", "\u0100"}, {"mot\U0001F511", "\U0001F511"},
        {"été€œ", ""},        {"??????", ""},
    };
    for (const auto& c : cases) {
        storeAccessCode();
        WriteSetting("config", "1");
        const QString password = QString::fromUtf8(c.password);
        TForm7& w = open();
        w.Edit1->setText("Autre");
        w.Edit2->setText(password);
        w.Edit3->setText(password);
        boxes.informs.clear();
        const bool refused = *c.named != '\0';
        EXPECT_EQ(validate(), !refused) << c.password;
        if (refused) {
            ASSERT_EQ(boxes.informs.size(), 1) << c.password;
            EXPECT_TRUE(boxes.informs[0].startsWith(
                "Le mot de passe ne peut pas contenir les caractères « " +
                QString::fromUtf8(c.named) + " »"))
                << boxes.informs[0].toStdString();
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.Edit2->text(), password) << "what was typed stays";
            EXPECT_EQ(ReadSetting("pwd"), DigestHex("secret")) << "the stored code stays";
            EXPECT_EQ(ReadSetting("user"), "Poste1") << "nothing else is written";
            EXPECT_EQ(ReadSetting("config"), "1");
        } else {
            EXPECT_TRUE(boxes.informs.isEmpty()) << c.password;
            EXPECT_EQ(ReadSetting("pwd"), DigestHex(password)) << c.password;
        }
    }
}

TEST_F(SettingsWindowTest, UserInLogNeedsAUserName) {
    const struct {
        const char* user;
        bool shown;  // CheckBox8 as opened from config 256
        int stored;  // config after Valider with the box ticked
    } cases[] = {{"Poste1", true, 256}, {"", false, 0}, {"  ", false, 0}};
    for (const auto& c : cases) {
        WriteSetting("user", c.user);
        WriteSetting("config", "256");
        TForm7& w = open();
        EXPECT_EQ(w.CheckBox8->isChecked(), c.shown) << '"' << c.user << '"';
        w.CheckBox8->setChecked(true);
        ASSERT_TRUE(validate());
        EXPECT_EQ(ReadSetting("config"), QString::number(c.stored)) << '"' << c.user << '"';
        EXPECT_EQ(ReadSetting("user"), c.user) << "stored as typed";
    }
}

TEST_F(SettingsWindowTest, SampleShowsTheStoredColoursOrTheDefaults) {
    const struct {
        const char *back, *text;
        TColor shownBack, shownText;
    } cases[] = {{nullptr, nullptr, clSkyBlue, clBlack},
                 {"   ", "", clSkyBlue, clBlack},
                 {"clRed", "$00FF8040", clRed, rgbColor(64, 128, 255)}};
    for (const auto& c : cases) {
        settings().clear();
        if (c.back) WriteSetting("couleur fond", c.back);
        if (c.text) WriteSetting("couleur texte", c.text);
        TForm7& w = open();
        EXPECT_EQ(w.SampleBackColor(), c.shownBack);
        EXPECT_EQ(w.SampleTextColor(), c.shownText);
        EXPECT_EQ(w.Label4->palette().color(QPalette::Window), toQColor(c.shownBack));
    }
}

TEST_F(SettingsWindowTest, ChosenColoursAreWrittenByNameOrValueOnlyOnValidate) {
    TForm7& w = open();
    colors.answers = {QColor(255, 0, 0), std::nullopt, QColor(64, 128, 255)};
    w.ColorButton2->click();  // red
    w.ColorButton4->click();  // cancelled
    w.ColorButton4->click();
    // One dialog for both buttons: black first, then the last confirmed colour.
    EXPECT_EQ(colors.initials,
              std::vector<QColor>({Qt::black, QColor(255, 0, 0), QColor(255, 0, 0)}));
    EXPECT_EQ(w.SampleBackColor(), clRed);
    EXPECT_EQ(w.SampleTextColor(), rgbColor(64, 128, 255));
    EXPECT_FALSE(settings().contains("couleur fond")) << "nothing before Valider";

    w.ColorButton5->click();  // "&Annuler"
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_TRUE(settings().allKeys().isEmpty()) << "Annuler writes nothing";

    TForm7& again = open();
    colors.answers = {QColor(255, 0, 0), QColor(64, 128, 255)};
    again.ColorButton2->click();
    again.ColorButton4->click();
    EXPECT_EQ(colors.initials.back(), QColor(255, 0, 0));
    EXPECT_EQ(colors.initials.at(3), Qt::black) << "a new window starts from black";
    again.Edit2->setText("only one box");
    EXPECT_FALSE(validate());
    EXPECT_EQ(ReadSetting("couleur fond"), "clRed") << "written before the password check";
    EXPECT_EQ(ReadSetting("couleur texte"), "$00FF8040");
    EXPECT_FALSE(settings().contains("user"));
}

TEST_F(SettingsWindowTest, BrowseFillsThePathOnlyWhenConfirmed) {
    WriteSetting("sgbd", "/old.mdb");
    TForm7& w = open();
    files.answers = {"", "/home/me/nouvelle base.mdb"};
    w.Button2->click();
    EXPECT_EQ(w.Edit4->text(), "/old.mdb");
    w.Button2->click();
    EXPECT_EQ(w.Edit4->text(), "/home/me/nouvelle base.mdb");
    ASSERT_EQ(files.requests.size(), 2u);
    EXPECT_EQ(files.requests[0].filter, "*.mdb");
    EXPECT_EQ(files.requests[0].initialName, "*.mdb");
    EXPECT_EQ(files.requests[0].defaultSuffix, "mdb");
    EXPECT_FALSE(files.requests[0].mustExist) << "a new file name is accepted";
    EXPECT_EQ(ReadSetting("sgbd"), "/old.mdb") << "written only by Valider";
    ASSERT_TRUE(validate());
    EXPECT_EQ(ReadSetting("sgbd"), "/home/me/nouvelle base.mdb");
}

TEST_F(SettingsWindowTest, ABadConfigIsReportedAndTheWindowStaysOpen) {
    WriteSetting("user", "Poste1");
    WriteSetting("config", "abc");
    TForm7& w = open();
    EXPECT_EQ(boxes.errors, QStringList{"'abc' n'est pas une valeur entière correcte."});
    EXPECT_TRUE(w.isVisible());
}

// Enter in a box or on a check box opens no dialog and writes nothing;
// on a focused button it presses that button.
TEST_F(SettingsWindowTest, EnterPressesOnlyTheFocusedButton) {
    TForm7& w = open();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (QWidget* target : std::initializer_list<QWidget*>{w.Edit1, w.Edit2, w.Edit3, w.Edit4,
                                                           w.CheckBox1, w.CheckBox5}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(files.requests.empty()) << target->objectName().toStdString();
        EXPECT_TRUE(w.isVisible()) << target->objectName().toStdString();
    }
    EXPECT_TRUE(colors.initials.empty());
    EXPECT_TRUE(boxes.informs.isEmpty());
    EXPECT_FALSE(settings().contains("user"));

    w.Button2->setFocus();
    QTest::keyClick(w.Button2, Qt::Key_Return);
    EXPECT_EQ(files.requests.size(), 1u);
    w.Button1->setFocus();
    QTest::keyClick(w.Button1, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

}  // namespace
