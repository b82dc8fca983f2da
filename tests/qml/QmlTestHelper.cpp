/*
 * Gives QML tests access to things QML cannot reach itself: the installed translator, the default
 * locale, the clipboard, files, Qt's own file dialog and the recorded notifications. Translator,
 * locale and clipboard belong to the whole process, so a change outlasts the engine of one test
 * file until something sets it back. The engine is held through a QPointer, so one that has been
 * deleted reads as null and language changes then skip it.
 */
#include "tests/qml/QmlTestHelper.h"

#include "NoExecDrive.h"
#include "RecordingNotifications.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>

QmlTestHelper::QmlTestHelper(QObject *parent)
    : QObject(parent)
    , m_notifications(std::make_unique<RecordingNotifications>())
{
}

// Defined here because the unique_ptr member needs the complete RecordingNotifications type to
// delete it. The translator is a child of this object, so it is taken out of the application here
// and deleted by QObject afterwards.
QmlTestHelper::~QmlTestHelper()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator);
}

void QmlTestHelper::setEngine(QQmlEngine *engine)
{
    m_engine = engine;
}

bool QmlTestHelper::setLanguage(const QString &language)
{
    if (language == QLatin1String("en")) {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
            m_translator = nullptr;
        }
    } else if (language == QLatin1String("de")) {
        // Asking for "de" again keeps the installed catalogue and does not stack a second one.
        if (!m_translator) {
            auto translator = new QTranslator(this);
            // A failed load returns before anything is installed, so the previous language stays
            // in force.
            if (!translator->load(QStringLiteral(":/i18n/quarns_de.qm"))) {
                delete translator;
                return false;
            }
            QCoreApplication::installTranslator(translator);
            m_translator = translator;
        }
    } else {
        return false;
    }
    // Comes after the translator change because retranslate() evaluates the bindings against what
    // is installed at that moment. It also runs when the language was already set, so that a new
    // engine gets its uiLanguage.
    if (m_engine) {
        m_engine->setUiLanguage(language);
        m_engine->retranslate();
    }
    return true;
}

void QmlTestHelper::setSystemLocale(const QString &name) const
{
    QLocale::setDefault(QLocale(name));
}

QString QmlTestHelper::clipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

void QmlTestHelper::setClipboardText(const QString &text) const
{
    QGuiApplication::clipboard()->setText(text);
}

QString QmlTestHelper::artifactPath(const QString &fileName) const
{
    const QString buildDir = qEnvironmentVariable("QUARNS_BUILD_DIR");
    // Falls back to the working directory when the variable is unset or empty.
    QDir dir(buildDir.isEmpty() ? QDir::currentPath() : buildDir);
    dir.mkpath(QStringLiteral("test-artifacts"));
    dir.cd(QStringLiteral("test-artifacts"));
    // Keeps just the last path component, so "shots/a.png" ends up as "a.png" directly in the
    // folder.
    return dir.absoluteFilePath(QFileInfo(fileName).fileName());
}

bool QmlTestHelper::makeFolder(const QString &path) const
{
    return QDir().mkpath(path);
}

void QmlTestHelper::pretendNoExecDrive(const QString &folder) const
{
    ::pretendNoExecDrive(folder);
}

bool QmlTestHelper::writeTextFile(const QString &path, const QString &text) const
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The order matters: the folder must exist before the file can be opened. The count is
    // compared in UTF-8 bytes, since "ä" is one character but two bytes. Existing content is
    // replaced.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

QString QmlTestHelper::readTextFile(const QString &path) const
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

namespace {

QFileDialog *shownFileDialog()
{
    QFileDialog *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        // A second visible dialog makes the choice ambiguous, so none is reported.
        if (found)
            return nullptr;
        found = dialog;
    }
    return found;
}

QLineEdit *typedName(QFileDialog *dialog)
{
    // Finds the name field by the object name Qt's widget dialog gives it. A null dialog passes
    // through as null, so callers check just the result.
    return dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
}

} // namespace

QString QmlTestHelper::shownFolderPickerFolder() const
{
    QFileDialog *dialog = shownFileDialog();
    return dialog ? dialog->directory().absolutePath() : QString();
}

QString QmlTestHelper::shownFolderPickerTypedText() const
{
    QLineEdit *edit = typedName(shownFileDialog());
    return edit ? edit->text() : QString();
}

bool QmlTestHelper::typeIntoShownFolderPicker(const QString &text) const
{
    QLineEdit *edit = typedName(shownFileDialog());
    if (!edit)
        return false;
    edit->setText(text);
    return true;
}

QVariantList QmlTestHelper::desktopNotices() const
{
    QVariantList notices;
    // The method's const does not reach through the unique_ptr, so as_const is what makes this
    // loop read-only.
    for (const DesktopNotice &notice : std::as_const(m_notifications->shown))
        notices.append(QVariantMap{{QStringLiteral("title"), notice.title},
                                   {QStringLiteral("text"), notice.text},
                                   {QStringLiteral("timeoutMs"), notice.timeoutMs},
                                   {QStringLiteral("tag"), notice.tag}});
    return notices;
}

void QmlTestHelper::clearDesktopNotices()
{
    m_notifications->shown.clear();
}

void QmlTestHelper::clickDesktopNotice(int tag)
{
    // The tag is the one listed by desktopNotices().
    m_notifications->click(tag);
}
