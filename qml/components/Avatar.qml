import QtQuick
import Qt5Compat.GraphicalEffects
import QuarnsLauncher

// The round profile picture: the user's own picture once it has loaded,
// otherwise the default picture with the name's initial over it, and an
// optional online dot at the lower right.
Item {
    id: avatar

    property string name: ""
    property string url: ""
    property real size: 32
    property string status: ""

    readonly property bool hasOwnPicture: ownPicture.status === Image.Ready
    // The software renderer has no shader effects; there the picture is
    // shown square rather than not at all.
    readonly property bool canMask: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: size
    implicitHeight: size

    // A name with nothing visible in it comes as the services' stand-in
    // (in the language it was read in): no letter of that stands for the
    // player, so the default picture shows without one.
    readonly property bool nameShown: name !== qsTranslate("ShownText", "(no visible name)")
                                      && name !== "(no visible name)"

    // The first code point, so a name that starts with a character outside
    // the Basic Multilingual Plane does not show half a surrogate pair.
    // Opening brackets and quotes are passed over: a quoted nickname shows
    // its first letter.
    function initial(text) {
        const start = text.search(/[^(\[{"'\u201E\u201C\u201A\u2018\u00AB\u2039\u00BF\u00A1]/)
        if (start < 0)
            return text.length === 0 ? "?" : text.charAt(0)
        return String.fromCodePoint(text.codePointAt(start)).toUpperCase()
    }

    Image {
        id: ownPicture
        objectName: "ownPicture"
        anchors.fill: parent
        visible: !avatar.canMask && avatar.hasOwnPicture
        source: avatar.url
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 2 * avatar.size
        sourceSize.height: 2 * avatar.size
        smooth: true
        mipmap: true
    }

    Image {
        id: defaultPicture
        objectName: "defaultPicture"
        anchors.fill: parent
        visible: !avatar.canMask && !avatar.hasOwnPicture
        source: "qrc:/branding/avatar-default-128.png"
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 128
        sourceSize.height: 128
        smooth: true
        mipmap: true
    }

    // Masked, not clipped: clipping cuts only to the rectangle.
    Rectangle {
        id: circle
        anchors.fill: parent
        visible: false
        radius: width / 2
        color: "white"
        antialiasing: true
    }

    OpacityMask {
        objectName: "roundPicture"
        anchors.fill: parent
        visible: avatar.canMask
        source: avatar.hasOwnPicture ? ownPicture : defaultPicture
        maskSource: circle
    }

    Text {
        objectName: "initial"
        anchors.centerIn: parent
        visible: !avatar.hasOwnPicture && avatar.nameShown
        textFormat: Text.PlainText
        text: avatar.nameShown ? avatar.initial(avatar.name) : ""
        font.pixelSize: Math.round(avatar.size * 0.45)
        font.bold: true
        color: "white"
        style: Text.Raised
        styleColor: "#80000000"
    }

    Rectangle {
        objectName: "statusDot"
        visible: avatar.status !== ""
        width: Math.max(8, Math.round(avatar.size * 0.32))
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: -1
        anchors.bottomMargin: -1
        color: avatar.status === "online" ? Theme.online : Theme.offline
        border.width: 2
        border.color: Theme.navBar
    }
}
