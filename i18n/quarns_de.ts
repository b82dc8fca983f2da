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
</TS>
