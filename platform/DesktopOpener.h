#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Hands web links and folders to the desktop's default program through
// xdg-open, as QDesktopServices does, but learns whether anything opened
// them: xdg-open fails without a browser or file manager, and only its exit
// status says so. It runs detached in a session of its own (a browser it
// starts may outlive the launcher and is spared the terminal's Ctrl+C), its
// chatter goes nowhere, and the launcher never waits for it.
//
// For a folder the desktop is asked first whether any program is set up for
// folders (xdg-mime query default inode/directory): where none is, xdg-open
// would try one browser after another for many seconds before it fails, so
// the folder is reported as not opened at once.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // How long the desktop may take to name its program for folders before
    // xdg-open is left to find out.
    static constexpr int kHandlerQueryTimeoutMs = 5000;

    explicit DesktopOpener(QObject *parent = nullptr);
    // Gives the schemes back to QDesktopServices.
    ~DesktopOpener() override;

    // Becomes the QDesktopServices handler of these schemes, so that every
    // QDesktopServices::openUrl and Qt.openUrlExternally of them comes here.
    void handleSchemes(const QStringList &schemes);

    void setHandlerQueryTimeout(int milliseconds) { m_handlerQueryTimeoutMs = milliseconds; }

public Q_SLOTS:
    // A local file address goes to xdg-open as its path.
    void open(const QUrl &url);

Q_SIGNALS:
    // Once xdg-open has ended; `opened` is false when it failed, could not
    // be started or is not installed, and for a folder that no program is
    // set up for. A program that keeps xdg-open waiting (a browser started
    // in the foreground) delays this until it ends.
    void finished(const QUrl &url, bool opened);

private:
    void report(const QUrl &url, bool opened);
    void openFolder(const QUrl &url);
    void runXdgOpen(const QUrl &url);

    QStringList m_schemes;
    int m_handlerQueryTimeoutMs = kHandlerQueryTimeoutMs;
};
