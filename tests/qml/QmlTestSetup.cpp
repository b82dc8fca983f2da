#include "tests/qml/QmlTestSetup.h"

#include "tests/qml/QmlTestHelper.h"

#include "core/ContextProperties.h"

#include <QQmlContext>
#include <QQmlEngine>

QmlTestSetup::QmlTestSetup() = default;

QmlTestSetup::~QmlTestSetup() = default;

void QmlTestSetup::applicationAvailable()
{
    m_helper = new QmlTestHelper(this);
    prepareApplication();
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    // The launcher's main adds the same path; the module's files lie under
    // qrc:/QuarnsLauncher/.
    engine->addImportPath(QStringLiteral("qrc:/"));
    m_helper->setEngine(engine);
    m_helper->setLanguage(QStringLiteral("en"));
    engine->rootContext()->setContextProperty(QStringLiteral("qmlTest"), m_helper);
    // Every name the launcher sets exists here too, as null unless the
    // runner sets it, so the views never ask whether a name exists.
    for (const QString &name : contextPropertyNames())
        engine->rootContext()->setContextProperty(name, QVariant::fromValue<QObject *>(nullptr));
    prepareEngine(*engine);
}

void QmlTestSetup::cleanupTestCase()
{
    cleanUp();
}
