/*
 * Checks the building blocks of the repair tool one at a time, mostly by table: a _data slot lists
 * the rows, and the slot of the same name puts each row through a function and compares the
 * result. The class has no fields, so the tests do not depend on their order. Environments are
 * passed in as maps and files lie in a temporary folder made by the test, which keeps the user's
 * own settings out. The start of the installer goes through a recorder, so its arguments can be
 * read without starting anything.
 */
#include "TestEnvironment.h"

#include "RepairTestSupport.h"

#include "repair/DownloadWorker.h"
#include "repair/HttpGet.h"
#include "repair/Installation.h"
#include "repair/InstallerStart.h"
#include "repair/JsonReader.h"
#include "repair/RepairDialogs.h"
#include "repair/Sha256.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace repair;

namespace {

// Converts to UTF-8, the form in which the tool's functions take paths and variables.
std::string s(const QString &text)
{
    return text.toStdString();
}

// Turns a result into a QStringList, for which QCOMPARE names the first differing element and
// filter() is available.
QStringList toList(const std::vector<std::string> &v)
{
    QStringList out;
    for (const std::string &e : v)
        out << QString::fromStdString(e);
    return out;
}

// Makes missing folders and replaces an existing file. A failed QVERIFY leaves only this helper,
// and the test goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Takes the place of the real process start in startInstaller. It starts nothing, ignores the
// descriptor and keeps the program and arguments of the last call only.
class RecordingStart : public ProcessStart {
public:
    int startDetached(int, const std::string &name, const std::vector<std::string> &args) override
    {
        program = name;
        arguments = args;
        return result;
    }
    // What startDetached returns: 0 for a started program, otherwise a system error number. A test
    // sets it to try the failure path.
    int result = 0;
    std::string program;
    std::vector<std::string> arguments;
};

} // namespace

// The tool's pure rules: the JSON reader, versions, error texts, settings,
// the installation lookup, paths, digests and the installer's arguments.
class TestRepairRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows describe a search for a key in the text rather than a full parser. The hasValue
    // column separates an empty string, which is a value, from no value at all.
    void jsonString_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<QByteArray>("value");

        // The nested key stands earlier in the text, so "1" is returned although the outer object
        // has a key of its own.
        QTest::newRow("first occurrence wins, nested")
            << QByteArray("{\"a\":{\"version\":\"1\"},\"version\":\"2\"}") << QByteArray("version")
            << true << QByteArray("1");
        QTest::newRow("blanks around the colon")
            << QByteArray("{\"version\" \r\n\t:  \n \"1.7\"}") << QByteArray("version") << true
            << QByteArray("1.7");
        // The first "version" is not followed by a colon, so it is passed over and the search goes
        // on to the real key.
        QTest::newRow("a value equal to the key is no key")
            << QByteArray("{\"x\":\"version\",\"version\":\"2\"}") << QByteArray("version") << true
            << QByteArray("2");
        // An unknown escape such as \q keeps its letter. The escapes \b and \f are dropped, so
        // "f\bg\fh" becomes "fgh", while \n, \t and \r become the control characters.
        QTest::newRow("escapes") << QByteArray(
                                        "{\"k\":\"a\\\"b\\\\c\\/d\\qe\\nf\\bg\\fh\\ti\\rj\"}")
                                 << QByteArray("k") << true << QByteArray("a\"b\\c/dqe\nfgh\ti\rj");
        QTest::newRow("u escape ascii") << QByteArray("{\"k\":\"\\u0041\\u007a\"}")
                                        << QByteArray("k") << true << QByteArray("Az");
        // Whatever is not ASCII turns into one question mark per escape. The two halves of the
        // surrogate pair are two escapes and give two.
        QTest::newRow("u escape beyond ascii and invalid")
            << QByteArray("{\"k\":\"\\u00e9|\\u20ac|\\u12G4|\\ud83d\\ude00\"}") << QByteArray("k")
            << true << QByteArray("?|?|?|??");
        // The escape takes the four characters after the u without looking at them, here 12"4. The
        // quote among them does not end the string; the value is "?x".
        QTest::newRow("u escape consumes a quote")
            << QByteArray("{\"k\":\"\\u12\"4x\"}") << QByteArray("k") << true << QByteArray("?x");
        // The whole value is refused instead of being cut. Code that treats it as a C string would
        // see an address ending at the NUL.
        QTest::newRow("NUL is refused") << QByteArray("{\"k\":\"https://a\\u0000.evil\"}")
                                        << QByteArray("k") << false << QByteArray();
        // The length 11 is given because the constructor without it would stop at the NUL in the
        // middle of the literal.
        QTest::newRow("raw NUL is refused")
            << QByteArray("{\"k\":\"a\0b\"}", 11) << QByteArray("k") << false << QByteArray();
        // A text cut off inside a string gives no value, not the part read so far. This row and
        // the next two cut it at different places.
        QTest::newRow("ends inside u escape")
            << QByteArray("{\"k\":\"ab\\u00") << QByteArray("k") << false << QByteArray();
        QTest::newRow("ends after backslash")
            << QByteArray("{\"k\":\"ab\\") << QByteArray("k") << false << QByteArray();
        QTest::newRow("no closing quote")
            << QByteArray("{\"k\":\"abc") << QByteArray("k") << false << QByteArray();
        QTest::newRow("empty string has a value")
            << QByteArray("{\"k\":\"\"}") << QByteArray("k") << true << QByteArray();
        // Only strings count. A null or a number under the right key is treated like a missing
        // key.
        QTest::newRow("null") << QByteArray("{\"k\":null}") << QByteArray("k") << false
                              << QByteArray();
        QTest::newRow("number") << QByteArray("{\"k\":12}") << QByteArray("k") << false
                                << QByteArray();
        // The key has to match as a whole: "k" is not found in "kk".
        QTest::newRow("missing key")
            << QByteArray("{\"kk\":\"1\"}") << QByteArray("k") << false << QByteArray();
        QTest::newRow("value at the end")
            << QByteArray("{\"k\":") << QByteArray("k") << false << QByteArray();
        QTest::newRow("case matters")
            << QByteArray("{\"Version\":\"1\"}") << QByteArray("version") << false << QByteArray();
        // The two bytes of é stay as they are, while the lone byte ff becomes the replacement
        // character U+FFFD, whose UTF-8 form is ef bf bd.
        QTest::newRow("raw utf-8 passes, broken bytes are replaced")
            << QByteArray("{\"k\":\"\xc3\xa9-\xff\"}") << QByteArray("k") << true
            << QByteArray("\xc3\xa9-\xef\xbf\xbd");
    }
    void jsonString()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(bool, hasValue);
        QFETCH(QByteArray, value);
        // The view carries its size, so text after a NUL reaches the function. The prefix repair::
        // is needed because inside this class the plain name means the test slot.
        const auto result =
            repair::jsonString(std::string_view(text.constData(), text.size()), key.toStdString());
        QCOMPARE(result.has_value(), hasValue);
        if (hasValue)
            QCOMPARE(QByteArray::fromStdString(*result), value);
    }

    // A plain version consists of digits and dots and both starts and ends with a digit. This
    // matters because the version goes into the request and into the name of the downloaded file.
    void plainVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("plain");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1.7.3") << "1.7.3" << true;
        // Two dots in a row are accepted, so compareVersions must be able to handle an empty
        // component.
        QTest::newRow("1..2") << "1..2" << true;
        // The upper edge: 20 digits pass and the row with 21 fails.
        QTest::newRow("20 digits") << QString(20, '9') << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("21 digits") << QString(21, '9') << false;
        QTest::newRow(".1") << ".1" << false;
        QTest::newRow("1.") << "1." << false;
        QTest::newRow("suffix") << "1.7.3-beta" << false;
        QTest::newRow("letter") << "1.7a" << false;
        QTest::newRow("comma") << "1,7" << false;
        // A text that could lead out of the download folder already fails at its first character.
        QTest::newRow("path") << "../1" << false;
    }
    void plainVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, plain);
        QCOMPARE(isPlainVersion(s(version)), plain);
    }

    // The result is true only if the first version is older than the second; equal versions give
    // false, so the same version is not refused.
    void olderVersions_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("older");
        QTest::newRow("1.7.2 < 1.7.3") << "1.7.2"
                                       << "1.7.3" << true;
        QTest::newRow("equal") << "1.7.3"
                               << "1.7.3" << false;
        // Components are compared as numbers: 10 is more than 9, although "10" sorts before "9" as
        // text.
        QTest::newRow("1.7.10 > 1.7.9") << "1.7.10"
                                        << "1.7.9" << false;
        QTest::newRow("1.8 > 1.7.3") << "1.8"
                                     << "1.7.3" << false;
        QTest::newRow("1.7 < 1.7.0.1") << "1.7"
                                       << "1.7.0.1" << true;
        QTest::newRow("1.7 == 1.7.0") << "1.7"
                                      << "1.7.0" << false;
        QTest::newRow("leading zeros") << "1.07"
                                       << "1.7" << false;
        QTest::newRow("1.6 < 1.7.3") << "1.6"
                                     << "1.7.3" << true;
        // The empty component between the dots counts as 0, which makes 1..3 the same as 1.0.3.
        QTest::newRow("empty component") << "1..3"
                                         << "1.0.3" << false;
    }
    void olderVersions()
    {
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QFETCH(bool, older);
        QCOMPARE(compareVersions(s(offered), s(installed)), older);
    }

    // One number carries both kinds of error: system errors as they are, libcurl's results with
    // 12000 added. Without the offset libcurl's time-out, 28, could not be told from ENOSPC, a
    // full disk.
    void errorTexts_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("ENOENT") << 2u << "No such file or directory (2)";
        QTest::newRow("EACCES") << 13u << "Permission denied (13)";
        QTest::newRow("curl time-out") << 12028u << "Timeout was reached (12028)";
        QTest::newRow("curl resolve") << 12006u << "Couldn't resolve host name (12006)";
        // 999 is not a result libcurl knows, so its general text appears, still with the number.
        QTest::newRow("curl unknown") << 12999u << "Unknown error (12999)";
    }
    void errorTexts()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formatError(code)), text);
    }

    // The user reads the common causes in the tool's own words and
    // language, any other system error as an error with its code, a network
    // failure in words with what to do; the system's and libcurl's English
    // texts, with their codes, go to the log.
    void errorTextsForTheUser_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("ENOSPC") << 28u << "The disk is full (28)"
                                << "Der Datenträger ist voll (28)";
        // A used-up quota gets the words of a full disk, since deleting files helps in both cases.
        // The number still tells them apart.
        QTest::newRow("EDQUOT") << 122u << "The disk is full (122)"
                                << "Der Datenträger ist voll (122)";
        // A limit of the session, which free space does not lift.
        QTest::newRow("EFBIG") << 27u << "The file is past this session's file-size limit (27)"
                               << "Die Datei überschreitet die Dateigrößenbegrenzung dieser "
                                  "Sitzung (27)";
        QTest::newRow("EACCES") << 13u << "No permission (13)"
                                << "Keine Berechtigung (13)";
        QTest::newRow("EPERM") << 1u << "No permission (1)"
                               << "Keine Berechtigung (1)";
        QTest::newRow("EROFS") << 30u << "The disk is read-only (30)"
                               << "Der Datenträger ist schreibgeschützt (30)";
        QTest::newRow("EISDIR") << 21u << "A folder is in the way (21)"
                                << "Ein Ordner steht im Weg (21)";
        QTest::newRow("ENOENT") << 2u << "Not found (2)"
                                << "Nicht gefunden (2)";
        QTest::newRow("ENOTDIR") << 20u << "Not found (20)"
                                 << "Nicht gefunden (20)";
        QTest::newRow("EIO") << 5u << "The disk could not be read or written (5)"
                             << "Der Datenträger ließ sich nicht lesen oder beschreiben (5)";
        // The error a lock attempt without waiting gives when another process holds the file.
        QTest::newRow("EWOULDBLOCK") << 11u << "In use by another program (11)"
                                     << "Wird von einem anderen Programm benutzt (11)";
        QTest::newRow("ENOEXEC") << 8u << "Not a program this computer can run (8)"
                                 << "Kein Programm, das dieser Computer ausführen kann (8)";
        QTest::newRow("ECONNREFUSED") << 111u << "Could not connect (111)"
                                      << "Keine Verbindung möglich (111)";
        QTest::newRow("ETIMEDOUT") << 110u << "Timed out (110)"
                                   << "Zeitüberschreitung (110)";
        // A system error without words of its own keeps its number, as nothing else in the text
        // would identify it.
        QTest::newRow("other errno") << 31u << "System error (31)"
                                     << "Systemfehler (31)";
        // A network failure in words, with what to do, never as a number.
        QTest::newRow("curl resolve")
            << 12006u
            << "The server could not be found. Check the internet connection and try again."
            << "Der Server wurde nicht gefunden. Bitte die Internetverbindung prüfen und es noch "
               "einmal versuchen.";
        QTest::newRow("curl connect")
            << 12007u
            << "Could not connect to the server. Check the internet connection and try again."
            << "Keine Verbindung zum Server möglich. Bitte die Internetverbindung prüfen und es "
               "noch einmal versuchen.";
        QTest::newRow("curl time-out")
            << 12028u
            << "The server did not answer in time. Check the internet connection and try again."
            << "Der Server hat nicht rechtzeitig geantwortet. Bitte die Internetverbindung prüfen "
               "und es noch einmal versuchen.";
        // Shared by the handshake and the certificate rows. The clock is mentioned because a
        // certificate looks expired or not yet valid when the date is wrong.
        const QString insecure = "The secure connection could not be established. Check that "
                                 "the computer's date and time are right and try again.";
        const QString unsicher = "Die sichere Verbindung ließ sich nicht aufbauen. Bitte prüfen, "
                                 "ob Datum und Uhrzeit des Computers stimmen, und es noch einmal "
                                 "versuchen.";
        QTest::newRow("curl TLS handshake") << 12035u << insecure << unsicher;
        QTest::newRow("curl certificate") << 12060u << insecure << unsicher;
        QTest::newRow("curl receive") << 12056u << "The connection broke off. Try again."
                                      << "Die Verbindung brach ab. Bitte noch einmal versuchen.";
        QTest::newRow("curl redirects")
            << 12047u << "The server sent the request on too many times. Try again later."
            << "Der Server hat die Anfrage zu oft weitergeleitet. Bitte später noch einmal "
               "versuchen.";
        // This is libcurl's 3, a malformed address. Trying again cannot help, so the advice
        // differs from that of the other network rows.
        QTest::newRow("curl address")
            << 12003u
            << "The server's address is not valid. Install the launcher again to restore it."
            << "Die Adresse des Servers ist ungültig. Bitte den Launcher neu installieren, damit "
               "sie wieder stimmt.";
        // The fallback for network failures. Unlike the fallback for system errors it shows no
        // number.
        QTest::newRow("curl other")
            << 12999u
            << "The download failed on the network. Check the internet connection and try again."
            << "Das Herunterladen scheiterte am Netzwerk. Bitte die Internetverbindung prüfen und "
               "es noch einmal versuchen.";
    }
    // Each row is checked in both languages, so a text added in only one of them is noticed.
    void errorTextsForTheUser()
    {
        QFETCH(uint, code);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(QString::fromStdString(describeError(code, Language::English)), english);
        QCOMPARE(QString::fromStdString(describeError(code, Language::German)), german);
    }

    // The rows fix how the language is found: the first variable with a non-empty value decides,
    // and only its language part counts. Whatever is not German gives English.
    void language_data()
    {
        QTest::addColumn<QStringList>("vars"); // name=value pairs
        QTest::addColumn<bool>("german");
        QTest::newRow("nothing") << QStringList{} << false;
        // LANGUAGE may hold a list; its first entry, de, decides here, even against an English
        // LANG.
        QTest::newRow("LANGUAGE list") << QStringList{"LANGUAGE=de:en", "LANG=en_US.UTF-8"} << true;
        QTest::newRow("empty LANGUAGE skipped")
            << QStringList{"LANGUAGE=", "LC_ALL=de_DE.UTF-8"} << true;
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LC_MESSAGES=de_AT", "LANG=en_GB"} << true;
        // French is set first and is not offered, so the result is English. The German LANG behind
        // it is not consulted.
        QTest::newRow("first set decides") << QStringList{"LANGUAGE=fr", "LANG=de_DE"} << false;
        QTest::newRow("modifier") << QStringList{"LANG=de@euro"} << true;
        // The language code has to be exactly de; a code that merely begins with these letters is
        // another language.
        QTest::newRow("other language starting with de") << QStringList{"LANG=dev"} << false;
    }
    void language()
    {
        QFETCH(QStringList, vars);
        QFETCH(bool, german);
        EnvMap env;
        // Splits at the first equals sign only, so "LANGUAGE=" gives a variable that is set but
        // empty.
        for (const QString &v : vars)
            env[s(v.section('=', 0, 0))] = s(v.section('=', 1));
        QCOMPARE(languageFromEnvironment(envFrom(env)) == Language::German, german);
    }

    // The paths in the rows need not exist, so the result has to come from the text of the path.
    // The lookup needs this form to compare the tool's folder with the folder in an entry.
    void normalize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normal");
        QTest::newRow("trailing") << "/opt/app//"
                                  << "/opt/app";
        // The double slash and the single dot vanish and y/.. cancels out, which leaves
        // /opt/x/app.
        QTest::newRow("dots") << "/opt//x/./y/../app"
                              << "/opt/x/app";
        QTest::newRow("root") << "/"
                              << "/";
        // An empty path stays empty. If it became the current folder, a missing value would look
        // like a real place.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("case kept") << "/Opt/App"
                                   << "/Opt/App";
        // A relative path is completed with the current folder of the process.
        QTest::newRow("relative") << "rel/x/" << QDir::currentPath() + "/rel/x";
    }
    void normalize()
    {
        QFETCH(QString, path);
        QFETCH(QString, normal);
        QCOMPARE(QString::fromStdString(normalizePath(s(path))), normal);
    }

    // The path, version and allUsers columns are compared only when found is true; rows without a
    // match fill them with empty values.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("machineEntry"); // empty: none
        QTest::addColumn<QByteArray>("userEntry");
        QTest::addColumn<QString>("toolFolder");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("allUsers");

        const QByteArray user = "[Desktop Entry]\nType=Application\nPath=/home/u/app\n"
                                "Exec=\"/home/u/app/RerideDudaRuvedidi\"\n"
                                "X-RerideDudaRuvedidi-Version=1.7.2\n";
        QTest::newRow("per user") << QByteArray() << user << "/home/u/app" << true << "/home/u/app"
                                  << "1.7.2" << false;
        QTest::newRow("trailing separator and dots")
            << QByteArray() << user << "/home/u/x/../app/" << true << "/home/u/app"
            << "1.7.2" << false;
        // Both entries fit the folder. The machine-wide one is taken, with its own version 1.8 and
        // not the 1.7.2 of the user's entry.
        QTest::newRow("machine-wide wins")
            << QByteArray("[Desktop Entry]\nPath=/home/u/app/\nX-RerideDudaRuvedidi-Version=1.8\n")
            << user << "/home/u/app" << true << "/home/u/app"
            << "1.8" << true;
        // A machine-wide entry for another folder does not end the search; the user's entry is
        // still tried.
        QTest::newRow("machine-wide for another folder")
            << QByteArray("[Desktop Entry]\nPath=/opt/other\n") << user << "/home/u/app" << true
            << "/home/u/app"
            << "1.7.2" << false;
        QTest::newRow("case matters") << QByteArray() << user << "/home/u/App" << false << ""
                                      << "" << false;
        // Exec is used only when there is no Path line. A Path that is present but empty counts as
        // an answer and fits no folder.
        QTest::newRow("empty Path wins over Exec")
            << QByteArray()
            << QByteArray("[Desktop Entry]\nPath=\nExec=/home/u/app/RerideDudaRuvedidi\n")
            << "/home/u/app" << false << ""
            << "" << false;
        QTest::newRow("Path names another folder, Exec this one")
            << QByteArray()
            << QByteArray("[Desktop Entry]\nPath=/opt/x\nExec=/home/u/app/RerideDudaRuvedidi\n")
            << "/home/u/app" << false << ""
            << "" << false;
        // Without Path the folder comes from Exec: the quotes go, the %u after them is ignored and
        // the program name is cut off. An entry without a version line gives 1.7.3.
        QTest::newRow("Exec's folder without Path, quoted with blanks")
            << QByteArray()
            << QByteArray("[Desktop Entry]\nExec=\"/home/u/my app/RerideDudaRuvedidi\" %u\n")
            << "/home/u/my app" << true << "/home/u/my app"
            << "1.7.3" << false;
        // In desktop entries \s stands for a blank, so the folder is "/home/u/my app".
        QTest::newRow("escaped blank in Path")
            << QByteArray() << QByteArray("[Desktop Entry]\nPath=/home/u/my\\sapp\n")
            << "/home/u/my app" << true << "/home/u/my app"
            << "1.7.3" << false;
        // The fitting Path belongs to an action's group. Only the [Desktop Entry] group counts,
        // and its Path is /y.
        QTest::newRow("other groups are ignored")
            << QByteArray()
            << QByteArray("[Desktop Action x]\nPath=/home/u/app\n[Desktop Entry]\nPath=/y\n")
            << "/home/u/app" << false << ""
            << "" << false;
    }
    void lookup()
    {
        QFETCH(QByteArray, machineEntry);
        QFETCH(QByteArray, userEntry);
        QFETCH(QString, toolFolder);
        QFETCH(bool, found);
        QFETCH(QString, path);
        QFETCH(QString, version);
        QFETCH(bool, allUsers);

        QTemporaryDir dir;
        const QString sys = dir.filePath("sys"), data = dir.filePath("data");
        // An empty column means that the file does not exist, which is a different case from an
        // existing empty file.
        if (!machineEntry.isEmpty())
            writeFile(sys + "/applications/RerideDudaRuvedidi.desktop", machineEntry);
        writeFile(data + "/applications/RerideDudaRuvedidi.desktop", userEntry);
        // The first folder in the list does not exist. The search must pass over it and go on to
        // sys.
        const EnvMap env{{"XDG_DATA_DIRS", s(dir.filePath("none") + ":" + sys)},
                         {"XDG_DATA_HOME", s(data)},
                         {"HOME", s(dir.path())}};
        const auto result = findInstallation(s(toolFolder), envFrom(env));
        QCOMPARE(result.has_value(), found);
        if (found) {
            QCOMPARE(QString::fromStdString(result->path), path);
            QCOMPARE(QString::fromStdString(result->version), version);
            QCOMPARE(result->allUsers, allUsers);
        }
    }

    // With XDG_DATA_DIRS unset the two usual system folders apply. A relative XDG_DATA_HOME is
    // ignored in favour of .local/share under HOME, as the base directory rules demand.
    void lookupDefaultsToHomeShare()
    {
        QTemporaryDir dir;
        const auto places =
            desktopEntryPlaces(envFrom({{"HOME", s(dir.path())}, {"XDG_DATA_HOME", "relative"}}));
        // The order matters as much as the number: machine-wide places come first, which is why
        // their entries win in the lookup.
        QCOMPARE(int(places.size()), 3);
        QCOMPARE(QString::fromStdString(places[0].file),
                 "/usr/local/share/applications/RerideDudaRuvedidi.desktop");
        QVERIFY(places[1].allUsers);
        QCOMPARE(QString::fromStdString(places[2].file),
                 dir.path() + "/.local/share/applications/RerideDudaRuvedidi.desktop");
        QVERIFY(!places[2].allUsers);
    }

    // A setting that cannot be used falls back to its default on its own; a bad address is not an
    // error that stops the repair.
    void readConfig_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("apiUrl");
        QTest::addColumn<QString>("channel");
        const QString def = kDefaultApiUrl;
        QTest::newRow("no file") << QByteArray() << def << "stable";
        // All slashes at the end are dropped, so that a path starting with a slash can be appended
        // to the address.
        QTest::newRow("taken, slashes dropped")
            << QByteArray("{\"api_url\": \"https://api.test///\", \"release_channel\": \"beta\"}")
            << "https://api.test"
            << "beta";
        // An address without TLS is not used; the default address takes its place.
        QTest::newRow("plain http ignored")
            << QByteArray("{\"api_url\":\"http://api.test\"}") << def << "stable";
        QTest::newRow("capital scheme ignored")
            << QByteArray("{\"api_url\":\"HTTPS://api.test\"}") << def << "stable";
        // jsonString gives no value for a text with a NUL, so the setting counts as missing.
        QTest::newRow("NUL in the address ignored")
            << QByteArray("{\"api_url\":\"https://api.test\\u0000@evil\"}") << def << "stable";
        QTest::newRow("channel case matters")
            << QByteArray("{\"release_channel\":\"Beta\"}") << def << "stable";
        QTest::newRow("preview") << QByteArray("{\"release_channel\":\"preview\"}") << def
                                 << "preview";
        QTest::newRow("not JSON") << QByteArray("\x01\x02garbage") << def << "stable";
        // The padding has 1126400 bytes and a MiB has 1048576, so the channel key lies behind the
        // part that is read and the default stays.
        QTest::newRow("keys past the first MiB")
            << (QByteArray("{\"pad\":\"") + QByteArray(1100 * 1024, 'x') +
                "\",\"release_channel\":\"beta\"}")
            << def << "stable";
    }
    void readConfig()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, apiUrl);
        QFETCH(QString, channel);
        QTemporaryDir dir;
        if (!file.isEmpty())
            writeFile(dir.filePath("cfg/VazazaDadud/RerideDudaRuvedidi/launcher_config.json"),
                      file);
        // XDG_CONFIG_HOME points to cfg, so this also shows that the settings file is looked up
        // there and not in .config.
        const auto settings = repair::readConfig(
            envFrom({{"HOME", s(dir.path())}, {"XDG_CONFIG_HOME", s(dir.filePath("cfg"))}}));
        QCOMPARE(QString::fromStdString(settings.apiUrl), apiUrl);
        QCOMPARE(QString::fromStdString(settings.channel), channel);
    }

    // The settings file the launcher was told to use (QUARNS_CONFIG) is the
    // one the tool reads, as the launcher trims the name; an empty or blank
    // value means the usual file.
    void configFileFollowsTheLauncher_data()
    {
        // The dash is needed because an empty text is a case of its own: the variable is set but
        // has no content.
        QTest::addColumn<QString>("named"); // "-": QUARNS_CONFIG unset
        QTest::addColumn<bool>("fromNamedFile");
        QTest::newRow("unset") << "-" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << " \t\n" << false;
        // The temporary folder is not known when the rows are built, so {elsewhere} is replaced
        // with the real path in the test.
        QTest::newRow("named") << "{elsewhere}" << true;
        QTest::newRow("named, with blanks around") << "  {elsewhere}\n" << true;
    }
    void configFileFollowsTheLauncher()
    {
        QFETCH(QString, named);
        QFETCH(bool, fromNamedFile);
        QTemporaryDir dir;
        // The two files differ in address, channel and language. Each check below can therefore
        // tell which of them was read.
        writeFile(dir.filePath("cfg/VazazaDadud/RerideDudaRuvedidi/launcher_config.json"),
                  "{\"api_url\": \"https://usual.test\", \"release_channel\": \"beta\","
                  " \"ui_language\": \"en\"}");
        const QString elsewhere = dir.filePath("other/settings.json");
        writeFile(elsewhere, "{\"api_url\": \"https://named.test/\","
                             " \"release_channel\": \"preview\", \"ui_language\": \"de\"}");
        // The system language is English, so German can only come from the named file.
        EnvMap env{{"HOME", s(dir.path())},
                   {"XDG_CONFIG_HOME", s(dir.filePath("cfg"))},
                   {"LANG", "en_US.UTF-8"}};
        if (named != "-")
            env["QUARNS_CONFIG"] = s(QString(named).replace("{elsewhere}", elsewhere));

        // The three functions are checked separately, since each could look up the file in its own
        // way and so mix settings from both files.
        QCOMPARE(QString::fromStdString(launcherConfigFile(envFrom(env))),
                 fromNamedFile
                     ? elsewhere
                     : dir.filePath("cfg/VazazaDadud/RerideDudaRuvedidi/launcher_config.json"));
        const LauncherSettings settings = repair::readConfig(envFrom(env));
        QCOMPARE(QString::fromStdString(settings.apiUrl),
                 fromNamedFile ? "https://named.test" : "https://usual.test");
        QCOMPARE(QString::fromStdString(settings.channel), fromNamedFile ? "preview" : "beta");
        QCOMPARE(repair::launcherLanguage(envFrom(env)) == Language::German, fromNamedFile);
    }

    // A named file that is missing leaves the defaults; the usual file is
    // not read in its place, as the launcher would not read it either.
    void namedConfigFileMissing()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("cfg/VazazaDadud/RerideDudaRuvedidi/launcher_config.json"),
                  "{\"api_url\": \"https://usual.test\"}");
        // The usual file exists and holds a valid address. Getting the default shows that it was
        // not read as a substitute.
        const LauncherSettings settings =
            repair::readConfig(envFrom({{"HOME", s(dir.path())},
                                        {"XDG_CONFIG_HOME", s(dir.filePath("cfg"))},
                                        {"QUARNS_CONFIG", s(dir.filePath("missing.json"))}}));
        QCOMPARE(settings.apiUrl, std::string(kDefaultApiUrl));
        QCOMPARE(settings.channel, std::string("stable"));
    }

    // The tool speaks the launcher's chosen language; the environment
    // decides only when the launcher follows the system.
    void launcherLanguage_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("german");
        QTest::newRow("German launcher, English system")
            << QByteArray("{\"ui_language\": \"de\"}") << "en_US.UTF-8" << true;
        QTest::newRow("English launcher, German system")
            << QByteArray("{\"ui_language\":\"en\"}") << "de_DE.UTF-8" << false;
        // Blanks around the value and capital letters do not matter here, unlike for the release
        // channel, where "Beta" is refused.
        QTest::newRow("as the launcher reads it")
            << QByteArray("{\"ui_language\":\" DE \"}") << "en_US.UTF-8" << true;
        QTest::newRow("system, German")
            << QByteArray("{\"ui_language\":\"system\"}") << "de_DE.UTF-8" << true;
        QTest::newRow("system, English")
            << QByteArray("{\"ui_language\":\"system\"}") << "en_GB.UTF-8" << false;
        // A language the tool does not know is treated like "system", so LANG decides and gives
        // German.
        QTest::newRow("unknown choice")
            << QByteArray("{\"ui_language\":\"fr\"}") << "de_DE.UTF-8" << true;
        QTest::newRow("no file") << QByteArray() << "de_AT.UTF-8" << true;
    }
    void launcherLanguage()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, lang);
        QFETCH(bool, german);
        QTemporaryDir dir;
        if (!file.isEmpty())
            writeFile(dir.filePath("cfg/VazazaDadud/RerideDudaRuvedidi/launcher_config.json"),
                      file);
        const EnvMap env{{"HOME", s(dir.path())},
                         {"XDG_CONFIG_HOME", s(dir.filePath("cfg"))},
                         {"LANG", s(lang)}};
        QCOMPARE(repair::launcherLanguage(envFrom(env)) == Language::German, german);
    }

    // Goes through the folders in three steps: HOME alone, then a moved configuration folder with
    // a download folder relative to HOME, and finally an absolute one.
    void foldersFollowXdg()
    {
        QTemporaryDir dir;
        const std::string home = s(dir.path());
        EnvMap env{{"HOME", home}};
        QCOMPARE(launcherDataFolder(envFrom(env)),
                 home + "/.config/VazazaDadud/RerideDudaRuvedidi");
        QCOMPARE(downloadFolder(envFrom(env)), home + "/Downloads/VazazaDadud");

        // This variable moves two things at once: the launcher's data folder and the place where
        // user-dirs.dirs is looked for.
        env["XDG_CONFIG_HOME"] = home + "/cfg";
        // The comment and the desktop line must be skipped, and $HOME is replaced with the value
        // from the environment passed in.
        writeFile(dir.filePath("cfg/user-dirs.dirs"),
                  "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n");
        QCOMPARE(launcherDataFolder(envFrom(env)), home + "/cfg/VazazaDadud/RerideDudaRuvedidi");
        QCOMPARE(downloadFolder(envFrom(env)), home + "/Heruntergeladen/VazazaDadud");

        // An absolute folder is taken as it is, without its slash at the end. The file was
        // rewritten between the calls, so it has to be read anew each time.
        writeFile(dir.filePath("cfg/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n");
        QCOMPARE(downloadFolder(envFrom(env)), std::string("/srv/dl/VazazaDadud"));
    }

    // Without a home nothing is read from, written to or logged into a
    // folder relative to the root.
    void noHomeNoFolders()
    {
        // HOME is missing and the configuration folder is relative, so neither gives a usable
        // base.
        const auto env = envFrom({{"XDG_CONFIG_HOME", "relative/cfg"}});
        // An empty text means that there is no such folder. Callers have to check for it before
        // appending a name, or the result would start at the root.
        QVERIFY(launcherDataFolder(env).empty());
        QVERIFY(downloadFolder(env).empty());
        const LauncherSettings settings = repair::readConfig(env);
        QCOMPARE(settings.apiUrl, std::string(kDefaultApiUrl));
        QCOMPARE(settings.channel, std::string("stable"));
        deleteLeftovers(env); // nothing to do, nothing to crash
    }

    // Only regular files with both the installer's name in front and .part at the end are removed.
    // The other three entries each miss one of these conditions and must stay.
    void leftoversRemoved()
    {
        QTemporaryDir dir;
        const QString dl = dir.filePath("Downloads/VazazaDadud");
        writeFile(dl + "/RerideDudaRuvedidiSetup-1.7.3.part", "x");
        writeFile(dl + "/RerideDudaRuvedidiSetup-1.7.3", "x");
        writeFile(dl + "/other.part", "x");
        // A folder whose name fits the pattern, to show that the name alone is not enough.
        QDir().mkpath(dl + "/RerideDudaRuvedidiSetup-dir.part");
        deleteLeftovers(envFrom({{"HOME", s(dir.path())}}));
        QVERIFY(!QFile::exists(dl + "/RerideDudaRuvedidiSetup-1.7.3.part"));
        QVERIFY(QFile::exists(dl + "/RerideDudaRuvedidiSetup-1.7.3"));
        QVERIFY(QFile::exists(dl + "/other.part"));
        QVERIFY(QFileInfo(dl + "/RerideDudaRuvedidiSetup-dir.part").isDir());
    }

    void digests()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("empty"), {});
        // The well-known SHA-256 of no bytes: an empty file has a digest, while a file that cannot
        // be read gives an empty text.
        QCOMPARE(QString::fromStdString(sha256OfFile(s(dir.filePath("empty")))),
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

        // 1572871 bytes: more than one MiB, so a large read does not take it all at once, and 7
        // bytes more than a multiple of the 64-byte block, so the last block is a partial one.
        QByteArray big(3 * (1 << 20) / 2 + 7, Qt::Uninitialized);
        // The shifted part changes every 512 bytes. Blocks that were swapped or read twice would
        // therefore change the digest.
        for (int i = 0; i < big.size(); ++i)
            big[i] = char((i * 131) ^ (i >> 9));
        writeFile(dir.filePath("big"), big);
        QCOMPARE(
            QString::fromStdString(sha256OfFile(s(dir.filePath("big")))),
            QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));

        // The first piece of 1000 bytes fills 15 blocks and leaves 40 bytes over, so the second
        // piece has to continue a block that was begun.
        Sha256 pieces;
        pieces.update(big.constData(), 1000);
        pieces.update(big.constData() + 1000, big.size() - 1000);
        QCOMPARE(
            QString::fromStdString(pieces.hexDigest()),
            QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
        QVERIFY(pieces.hexDigest().empty()); // one digest per hasher

        // A folder can be opened but not read, and a missing file cannot be opened. Both give an
        // empty text, which can never equal a digest.
        QVERIFY(sha256OfFile(s(dir.path())).empty());
        QVERIFY(sha256OfFile(s(dir.filePath("missing"))).empty());

        // A file held for writing has no digest until the writer lets go.
        const int writer = open(QFile::encodeName(dir.filePath("big")).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        // The lock belongs to this open file and not to the process, so it also stands against the
        // separate open inside sha256OfFile. LOCK_NB makes the test fail instead of hang if the
        // lock is taken.
        QCOMPARE(flock(writer, LOCK_EX | LOCK_NB), 0);
        QVERIFY(sha256OfFile(s(dir.filePath("big"))).empty());
        // Closing the only descriptor releases the lock, so the next call gets its digest.
        close(writer);
        QVERIFY(!sha256OfFile(s(dir.filePath("big"))).empty());
    }

    // Exactly 64 hexadecimal digits in either case. The rows next to that length and the one with
    // a g at the end mark the borders.
    void sha256Hex()
    {
        QVERIFY(isSha256Hex(std::string(64, 'a')));
        QVERIFY(isSha256Hex(std::string(64, 'F')));
        QVERIFY(!isSha256Hex(std::string(63, 'a')));
        QVERIFY(!isSha256Hex(std::string(65, 'a')));
        QVERIFY(!isSha256Hex(std::string(63, 'a') + "g"));
        QVERIFY(!isSha256Hex(""));
    }

    // The installer gets four fixed switches, then the scope, then the folder and the log, each of
    // the last two only when there is something to name.
    void installerArguments_data()
    {
        QTest::addColumn<bool>("allUsers");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QStringList>("expected");
        const QStringList head{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"};
        QTest::newRow("all users")
            << true << "/opt/Reride Duda"
            << "/home/u/.config/VazazaDadud/RerideDudaRuvedidi"
            << head + QStringList{"/ALLUSERS", "/DIR=/opt/Reride Duda",
                                  "/LOG=/home/u/.config/VazazaDadud/RerideDudaRuvedidi/"
                                  "reparatur-setup.log"};
        // The whole path stays one list element, so the text /LOG= inside it is part of the folder
        // name. There is no log switch because the data folder is empty.
        QTest::newRow("per user, a quote cannot add switches")
            << false << "/home/u/a\" /LOG=/tmp/x \"b"
            << "" << head + QStringList{"/CURRENTUSER", "/DIR=/home/u/a\" /LOG=/tmp/x \"b"};
        // For the root or an empty path /DIR is left out, so the installer is not told to install
        // into the root of the file system.
        QTest::newRow("root gets no folder") << false << "/"
                                             << "" << head + QStringList{"/CURRENTUSER"};
        QTest::newRow("empty path gets no folder")
            << true << ""
            << "/d" << head + QStringList{"/ALLUSERS", "/LOG=/d/reparatur-setup.log"};
    }
    void installerArguments()
    {
        QFETCH(bool, allUsers);
        QFETCH(QString, path);
        QFETCH(QString, dataFolder);
        QFETCH(QStringList, expected);
        const Installation installation{s(path), "1.7.3", allUsers};
        QCOMPARE(toList(repair::installerArguments(installation, s(dataFolder))), expected);
    }

    // Unlike installerArguments, which adds the log for any folder name it is given,
    // startInstaller looks whether the data folder exists.
    void installerStartLogOnlyWithDataFolder()
    {
        QTemporaryDir dir;
        const auto env = envFrom({{"HOME", s(dir.path())}});
        const Installation installation{"/opt/app", "1.7.3", false};
        RecordingStart starter;
        std::string error;
        // The descriptor 3 is only a number here, since RecordingStart does not use it.
        QVERIFY(startInstaller(3, "/x/Setup", installation, env, starter, error));
        QCOMPARE(starter.program, std::string("/x/Setup"));
        QCOMPARE(toList(starter.arguments).filter("/LOG=").size(), 0);

        // Once the folder exists the same call adds the log as its last argument.
        QDir().mkpath(dir.filePath(".config/VazazaDadud/RerideDudaRuvedidi"));
        QVERIFY(startInstaller(3, "/x/Setup", installation, env, starter, error));
        QCOMPARE(toList(starter.arguments).last(),
                 dir.filePath(".config/VazazaDadud/RerideDudaRuvedidi/reparatur-setup.log")
                     .prepend("/LOG="));

        // An error of the start comes back as false with the text for the user. The environment
        // sets no language, so 2 reads "Not found (2)" in English.
        starter.result = 2;
        QVERIFY(!startInstaller(3, "/x/Setup", installation, env, starter, error));
        QCOMPARE(error, std::string("Not found (2)"));
    }

    // The total decides between the two forms of the download text: a positive one gives "of",
    // while -1 and 0 both count as unknown.
    void progressTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qlonglong>("downloaded");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("text");
        // A MB in these texts is 1048576 bytes. 25 * mb / 2 is 13107200 bytes and is shown as
        // 12.5.
        const qlonglong mb = 1 << 20;
        QTest::newRow("asking") << int(Asking) << 0ll << -1ll << false
                                << QString::fromUtf8("Asking the server for the version …");
        QTest::newRow("size unknown") << int(Downloading) << 25 * mb / 2 << -1ll << false
                                      << QString::fromUtf8("Downloading version 1.7.3 … 12.5 MB");
        QTest::newRow("size zero counts as unknown")
            << int(Downloading) << 0ll << 0ll << false
            << QString::fromUtf8("Downloading version 1.7.3 … 0.0 MB");
        QTest::newRow("size known")
            << int(Downloading) << 25 * mb / 2 << 80 * mb << false
            << QString::fromUtf8("Downloading version 1.7.3 … 12.5 of 80.0 MB");
        // German uses a comma as the decimal mark, independent of the system's number format.
        QTest::newRow("german") << int(Downloading) << 25 * mb / 2 << 80 * mb << true
                                << QString::fromUtf8("Lade Version 1.7.3 … 12,5 von 80,0 MB");
        // While the file is checked no sizes are shown, whatever the two numbers are.
        QTest::newRow("verifying")
            << int(Verifying) << 0ll << 0ll << true << QString::fromUtf8("Prüfe die Datei …");
    }
    void progressTexts()
    {
        QFETCH(int, state);
        QFETCH(qlonglong, downloaded);
        QFETCH(qlonglong, total);
        QFETCH(bool, german);
        QFETCH(QString, text);
        QCOMPARE(
            QString::fromStdString(progressText(state, "1.7.3", downloaded, total,
                                                german ? Language::German : Language::English)),
            text);
    }

    // A size of 0 or more is taken from the manifest. The result -1 means that there is no usable
    // number, and -2 that the number does not fit into 64 bits.
    void manifestSizes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qlonglong>("size");
        QTest::newRow("number") << QByteArray("{\"file_size\": 123}") << 123ll;
        QTest::newRow("quoted") << QByteArray("{\"file_size\":\"456\"}") << 456ll;
        // Reading stops at the first character that is not a digit, so 12ab gives 12.
        QTest::newRow("digits then other") << QByteArray("{\"file_size\":12ab}") << 12ll;
        QTest::newRow("zero") << QByteArray("{\"file_size\":0}") << 0ll;
        QTest::newRow("null") << QByteArray("{\"file_size\":null}") << -1ll;
        // The minus sign is not a digit, so nothing is read and the result is -1, not -5.
        QTest::newRow("negative") << QByteArray("{\"file_size\":-5}") << -1ll;
        QTest::newRow("missing") << QByteArray("{}") << -1ll;
        QTest::newRow("largest") << QByteArray("{\"file_size\":9223372036854775807}")
                                 << 9223372036854775807ll;
        // One more than the largest signed 64-bit number. It has to be noticed while the digits
        // are added up, as it would otherwise turn into a wrong or negative size.
        QTest::newRow("beyond 64 bits")
            << QByteArray("{\"file_size\":9223372036854775808}") << -2ll;
    }
    void manifestSizes()
    {
        QFETCH(QByteArray, body);
        QFETCH(qlonglong, size);
        QCOMPARE(qlonglong(manifestSize(body.toStdString())), size);
    }
};

QUARNS_TEST_MAIN(TestRepairRules)
#include "tst_repair_rules.moc"
