// A stand-alone sign-in made of the launcher's own libraries, for the
// process-level sign-in tests. Prints one line per step on stdout.
//
//   auth_probe EMAIL PASSWORD
//       signs in with "Stay signed in" and, when the server asks for a
//       confirmation code, reads it from stdin; exit code 0 once the channel
//       is up.
//   auth_probe --sign-out EMAIL PASSWORD
//       signs in the same way, then waits for a line on stdin and signs out;
//       prints what the sign-out left ("notice ..."), exit code 0.
//   auth_probe --start
//       what a start finds: "stored yes" or "stored no", then, when a stored
//       sign-in was found, "signed-in NAME" or "failed REASON"; last
//       "email ADDRESS" (the address the sign-in page offers).

#include "core/Config.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const QString mode = !args.isEmpty() && args.first().startsWith(QLatin1String("--"))
                             ? args.takeFirst()
                             : QString();
    const bool start = mode == QLatin1String("--start");
    const bool signOut = mode == QLatin1String("--sign-out");
    const bool known = start || signOut || mode.isEmpty();
    if (!known || args.size() != (start ? 0 : 2)) {
        QTextStream(stderr) << "usage: auth_probe [--sign-out] EMAIL PASSWORD | --start\n";
        return 2;
    }

    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());
    WebSocketClient webSocket;
    AuthService auth(&webSocket);
    QTextStream out(stdout);

    if (start) {
        const bool stored = auth.hasStoredSession();
        out << "stored " << (stored ? "yes" : "no") << Qt::endl;
        if (!stored) {
            out << "email " << auth.accountEmail() << Qt::endl;
            return 0;
        }
        const auto finish = [&](int code) {
            out << "email " << auth.accountEmail() << Qt::endl;
            QCoreApplication::exit(code);
        };
        QObject::connect(&auth, &AuthService::loginSuccess, &app, [&](const QString &name) {
            out << "signed-in " << name << Qt::endl;
            finish(0);
        });
        QObject::connect(&auth, &AuthService::sessionRestoreFailed, &app,
                         [&](const QString &reason) {
                             out << "failed " << reason << Qt::endl;
                             finish(1);
                         });
        auth.restoreSession();
        return app.exec();
    }

    QObject::connect(&auth, &AuthService::loginChallenge, &app, [&](const QString &method) {
        out << "challenge " << method << Qt::endl;
        QTextStream in(stdin);
        const QString code = in.readLine();
        auth.verifyLogin(code, false);
    });
    QObject::connect(&auth, &AuthService::loginSuccess, &app,
                     [&](const QString &name) { out << "signed-in " << name << Qt::endl; });
    QObject::connect(&webSocket, &WebSocketClient::authenticated, &app, [&](int userId) {
        out << "channel " << userId << Qt::endl;
        if (!signOut) {
            QCoreApplication::exit(0);
            return;
        }
        QTextStream in(stdin);
        in.readLine();
        auth.logout();
    });
    QObject::connect(&auth, &AuthService::logoutCompleted, &app, [&] {
        out << "notice " << auth.signOutError() << Qt::endl;
        out << "signed-out" << Qt::endl;
        QCoreApplication::exit(0);
    });
    QObject::connect(&auth, &AuthService::loginFailed, &app, [&](const QString &error) {
        out << "failed " << error << Qt::endl;
        QCoreApplication::exit(1);
    });
    QObject::connect(&auth, &AuthService::verifyFailed, &app, [&](const QString &error) {
        out << "failed " << error << Qt::endl;
        QCoreApplication::exit(1);
    });
    auth.login(args.at(0), args.at(1), true);
    return app.exec();
}
