#pragma once

#include <QObject>

class QQmlApplicationEngine;

// Creates the launcher's service objects in their fixed order, wires them to
// each other and hands them to the QML engine. Members are declared in the
// order of creation, so they are destroyed in the reverse order.
//
// Adding a service: declare it below at its place in the order, construct
// and wire it in ServiceAssembly.cpp, and expose it in exposeTo().
class ServiceAssembly {
public:
    // Steps before the QML engine exists: API address, crash reporter,
    // services, autostart repair, startHidden, update timers, wiring.
    explicit ServiceAssembly(bool autostartFlag);
    ~ServiceAssembly();

    ServiceAssembly(const ServiceAssembly &) = delete;
    ServiceAssembly &operator=(const ServiceAssembly &) = delete;

    // The context properties of the engine's root context.
    void exposeTo(QQmlApplicationEngine &engine);

    // After the root type is loaded: restore a stored sign-in once the event
    // loop runs.
    void scheduleSessionRestore();

    bool startHidden() const { return m_startHidden; }

private:
    bool m_startHidden = false;
};
