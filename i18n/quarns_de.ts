<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
    <context>
        <name>WebSocketClient</name>
        <message>
            <source>Connection lost. Max reconnect attempts reached.</source>
            <translation>Verbindung verloren. Es wurde oft genug erfolglos neu verbunden.</translation>
        </message>
    </context>
    <context>
        <name>CopyableText</name>
        <message>
            <source>Copy</source>
            <translation>Kopieren</translation>
        </message>
        <message>
            <source>Copied ✓</source>
            <translation>Kopiert ✓</translation>
        </message>
        <message>
            <source>Copied!</source>
            <translation>Kopiert!</translation>
        </message>
        <message>
            <source>Click to copy your Friend ID</source>
            <translation>Klicken, um deine Freundes-ID zu kopieren</translation>
        </message>
    </context>
    <context>
        <name>ConfirmDialog</name>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
</TS>
