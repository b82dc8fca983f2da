import QtQuick
import QuarnsLauncher

// Hosts a view of the module by its type name (`viewName`). A view that the
// module does not hold yet is replaced by EmptyPage, or by nothing at all for
// a dialog or a holder of popups (`emptyPage` false). The host sets the
// view's properties with Binding objects and takes its signals through
// Connections, both only while `hosted` is true.
Loader {
    id: host

    property string viewName: ""
    property bool emptyPage: true

    readonly property url viewUrl: ViewCatalog.url(viewName)
    readonly property bool hosted: viewUrl.toString() !== ""
    // The hosted view, once it is built; null otherwise.
    readonly property var view: hosted && status === Loader.Ready ? item : null

    source: hosted ? viewUrl : (emptyPage ? Qt.resolvedUrl("EmptyPage.qml") : "")
}
