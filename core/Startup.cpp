/*
 * Settles the interface scale through the environment before the application object exists, words
 * the log lines about it, and holds work back until a window reports its first frame. The
 * environment step hands back the rounding policy it removed, because the warning built from it
 * can no longer find it in the environment.
 */
#include "core/Startup.h"

#include "core/Config.h"

#include <QGuiApplication>
#include <QQmlProperty>
#include <QTimer>

QByteArray chooseScaleFactor(const QByteArray &qtScaleFactor, const QByteArray &vevUiScale,
                             const std::function<double()> &readSetting)
{
    if (!qtScaleFactor.isEmpty())
        return {};
    bool ok = false;
    // An unset VEV_UI_SCALE arrives empty, fails to convert and leads to the setting. "1.5" is
    // taken as it stands, while "5" lies above 4 and gives way to the setting.
    double scale = QString::fromLatin1(vevUiScale).toDouble(&ok);
    // Written so that "nan" (which converts) falls back as well.
    if (!ok || !(scale >= 0.5 && scale <= 4.0))
        scale = readSetting ? readSetting() : 0.0;
    if (scale > 0)
        return QByteArray::number(scale, 'g', 6);
    return {};
}

QByteArray prepareScaleEnvironment()
{
    const QByteArray saved = qgetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    qunsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    // Qt reads QT_SCALE_FACTOR while the application object is being built, so a value set after
    // that would have no effect.
    const QByteArray chosen =
        chooseScaleFactor(qgetenv("QT_SCALE_FACTOR"), qgetenv("VEV_UI_SCALE"), readUiScaleSetting);
    if (!chosen.isEmpty())
        qputenv("QT_SCALE_FACTOR", chosen);
    return saved;
}

QString roundingPolicyWarning(const QByteArray &savedPolicy)
{
    if (savedPolicy.isEmpty() || savedPolicy == "PassThrough")
        return {};
    return QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY was '") +
           QString::fromUtf8(savedPolicy) +
           QStringLiteral("' in the environment - overridden with PassThrough for this process, "
                          "otherwise the desktop's display scaling gets rounded away.");
}

QString uiScaleLogLine(const QByteArray &qtScaleFactor)
{
    return QStringLiteral("UI scale factor: ") +
           (qtScaleFactor.isEmpty() ? QStringLiteral("(unchanged, the desktop decides)")
                                    : QString::fromUtf8(qtScaleFactor));
}

bool hasAutostartFlag(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--autostart"));
}

void afterFirstFrame(QObject *window, const std::function<void()> &work)
{
    if (!window || window->property("firstFrameShown").toBool()) {
        work();
        return;
    }
    // A QML property's change signal takes no lambda; a zero-interval timer
    // relays it and brings the work to the event loop.
    auto *relay = new QTimer(window);
    relay->setSingleShot(true);
    relay->setInterval(0);
    // The timer belongs to the window: if the window is destroyed before the timeout, the timer
    // goes too and the work never runs.
    QObject::connect(relay, &QTimer::timeout, relay, [relay, work] {
        relay->deleteLater();
        work();
    });
    QQmlProperty(window, QStringLiteral("firstFrameShown"))
        .connectNotifySignal(relay, SLOT(start()));
}
