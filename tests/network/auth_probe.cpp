// A stand-alone sign-in made of the launcher's own libraries, for the
// process-level sign-in test: signs in with "Stay signed in" and, when the
// server asks for a confirmation code, reads it from stdin. Prints one line
// per step on stdout; exit code 0 once signed in.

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
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: auth_probe EMAIL PASSWORD\n";
        return 2;
    }

    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());
    WebSocketClient webSocket;
    AuthService auth(&webSocket);
    QTextStream out(stdout);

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
    auth.login(args.at(1), args.at(2), true);
    return app.exec();
}
